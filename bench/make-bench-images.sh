#!/usr/bin/env bash
# Makes the image files the benchmarks upgrade with, the same bytes every time:
#   DIR/app.bin, DIR/Appflash.hex    512 KiB of application at 0x00010000
#   DIR/data-N.bin, DIR/Programs.hex four blocks of 32 KiB of chemistry data
# in S3 records of 32 data bytes (objcopy), S7 end records, CR LF.
# Usage: make-bench-images.sh DIR
set -euo pipefail
cd "${1:?usage: make-bench-images.sh DIR}"

bytes() { perl -e 'srand($ARGV[0]); print map { chr(int(rand(256))) } 1 .. $ARGV[1]' "$1" "$2"; }
to_srec() { objcopy -I binary -O srec --srec-forceS3 --srec-len=32 --change-addresses "$2" "$1" "$3"; }

bytes 7143 $((512 * 1024)) > app.bin
to_srec app.bin 0x00010000 Appflash.hex

# One file: the first block's S0 header, then every block's S3 records and S7.
addresses=(0x00200000 0x00210000 0x00240000 0x00280000)
: > Programs.hex
for i in "${!addresses[@]}"; do
  bytes $((35 + i)) $((32 * 1024)) > "data-$i.bin"
  to_srec "data-$i.bin" "${addresses[$i]}" block.hex
  if [ "$i" -eq 0 ]; then grep -a '^S0' block.hex >> Programs.hex; fi
  grep -a -E '^S[37]' block.hex >> Programs.hex
  rm block.hex
done
