#!/usr/bin/env bash
# The memory figures: the whole program's resident memory around opening, treating (twice) and
# saving a SIDE x SIDE image, 8-bit and then 16-bit, and the peak of vesk-batch treating the 8-bit
# image.
#   bench/memory.sh BUILD_FOLDER [SIDE]      (SIDE 8192 unless given)
# Both parts run even when the first fails; the exit status is 1 if a goal was missed or a part
# failed.
set -uo pipefail
build=${1:?usage: bench/memory.sh BUILD_FOLDER [SIDE]}
side=${2:-8192}
driver="$build/bench/memory/vesk_memory_driver"
batch="$build/src/batch/vesk-batch"
for program in "$driver" "$batch"; do
  if [ ! -x "$program" ]; then
    echo "memory.sh: $program is not built" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Made by a process of its own, so that making the image costs the measured programs nothing.
"$driver" write-image "$work/image.raw" "$side" || exit 1
"$driver" write-deep-image "$work/deep.pgm" "$side" || exit 1

status=0
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$driver" program "$work/image.raw" "$work/program-result" || status=1
echo
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$driver" program "$work/deep.pgm" "$work/deep-result" || status=1
echo
"$driver" measure $((side * side)) -- \
  "$batch" treat --vicinity 8 --saturation symmetric --percent 5 \
  "$work/image.raw" "$work/batch-result.raw" || status=1
exit "$status"
