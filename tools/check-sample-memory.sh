#!/usr/bin/env bash
# Compares what the simulated instrument stored (its --app-out and --data-out
# files) with the data the sample image files were made from
# (make-sample-images.sh): one line per part, status 1 when one differs.
#   usage: check-sample-memory.sh SAMPLE_DIR APP_OUT DATA_OUT
set -euo pipefail
samples=${1:?usage: check-sample-memory.sh SAMPLE_DIR APP_OUT DATA_OUT}
app_out=${2:?usage: check-sample-memory.sh SAMPLE_DIR APP_OUT DATA_OUT}
data_out=${3:?usage: check-sample-memory.sh SAMPLE_DIR APP_OUT DATA_OUT}

# Each part: its name, the data it was made from, the memory it went to, and
# where in that memory it lies (the blocks of make-sample-images.sh, the
# chemistry memory starting at its first block's address).
parts=(
  "application|app.bin|$app_out|0"
  "chemistry block 1|data-0.bin|$data_out|0"
  "chemistry block 2|data-1.bin|$data_out|$((0x1000))"
  "chemistry block 3|data-2.bin|$data_out|$((0x80000))"
)
verdict=0
for part in "${parts[@]}"; do
  IFS='|' read -r name made_from memory offset <<< "$part"
  if [ -f "$samples/$made_from" ] && [ -f "$memory" ] &&
    cmp -s -n "$(stat -c %s "$samples/$made_from")" -i "0:$offset" "$samples/$made_from" "$memory"; then
    echo "  $name: equal to the image data"
  else
    echo "  $name: DIFFERENT from the image data (or nothing stored)"
    verdict=1
  fi
done
exit "$verdict"
