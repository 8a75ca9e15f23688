#!/usr/bin/env bash
# Makes sample image files from data of our own with a real S-record tool,
# the same bytes on every machine:
#   OUTDIR/app.bin        application data (APP_BYTES, default 8 KiB), loaded at 0x00010000
#   OUTDIR/Appflash.hex   S0 header, S3 records of 32 bytes, S7 end, CR LF
#   OUTDIR/data-N.bin     the blocks of chemistry data (default: three, of 1200, 700 and
#                         2300 bytes at 0x00200000, 0x00201000 and 0x00280000)
#   OUTDIR/Programs.hex   S0 header, then per block its S3 records and an S7
# Usage: make-sample-images.sh OUTDIR [APP_BYTES [ADDRESS:BYTES ...]]
#   e.g. the benchmark's: make-sample-images.sh DIR 524288 0x00200000:32768 0x00210000:32768
set -euo pipefail
usage="usage: make-sample-images.sh OUTDIR [APP_BYTES [ADDRESS:BYTES ...]]"
out=${1:?$usage}
app_bytes=${2:-8192}
shift $(($# < 2 ? $# : 2))
blocks=("$@")
if ((${#blocks[@]} == 0)); then blocks=(0x00200000:1200 0x00201000:700 0x00280000:2300); fi
mkdir -p "$out"
cd "$out"

bytes() { perl -e 'srand($ARGV[0]); print map { chr(int(rand(256))) } 1 .. $ARGV[1]' "$1" "$2"; }

to_srec() {  # binary, load address, output
  objcopy -I binary -O srec --srec-forceS3 --srec-len=32 --change-addresses "$2" "$1" "$3"
}

bytes 7143 "$app_bytes" > app.bin
to_srec app.bin 0x00010000 Appflash.hex

# One file: the first block's S0 header, then every block's S3 records and S7.
: > Programs.hex
for i in "${!blocks[@]}"; do
  address=${blocks[$i]%%:*}
  size=${blocks[$i]#*:}
  bytes $((34 + i)) "$size" > "data-$i.bin"
  to_srec "data-$i.bin" "$address" "block-$i.hex"
  if [ "$i" -eq 0 ]; then grep -a '^S0' "block-$i.hex" >> Programs.hex; fi
  grep -a -E '^S[37]' "block-$i.hex" >> Programs.hex
  rm "block-$i.hex"
done
