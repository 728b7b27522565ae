#!/usr/bin/env bash
# Runs every benchmark executable of a build folder and prints their figures, then vesk-batch over
# many files (batch-jobs.sh) and the memory figures (memory.sh).
#   bench/run-all.sh BUILD_FOLDER [benchmark options...]
# Every benchmark runs even when an earlier one fails; the exit status is 1 if any failed.
set -uo pipefail
build=${1:?usage: bench/run-all.sh BUILD_FOLDER [benchmark options...]}
shift
folder="$build/bench"
if [ ! -d "$folder" ]; then
  echo "run-all.sh: no benchmarks in $folder (build with VESK_BUILD_BENCH=ON first)" >&2
  exit 1
fi

status=0
found=0
for program in "$folder"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  found=1
  echo "==== $(basename "$program")"
  if ! "$program" "$@"; then
    echo "==== $(basename "$program") FAILED" >&2
    status=1
  fi
  echo
done
if [ "$found" -eq 0 ]; then
  echo "run-all.sh: no benchmark executables in $folder" >&2
  exit 1
fi

echo "==== vesk-batch over many files"
if ! "$(dirname "$0")/batch-jobs.sh" "$build"; then
  echo "==== vesk-batch over many files FAILED" >&2
  status=1
fi
echo

if [ -d "$build/python/vesk" ]; then
  echo "==== the Python module"
  if ! /usr/bin/python3 "$(dirname "$0")/python-peer.py" "$build"; then
    echo "==== the Python module FAILED" >&2
    status=1
  fi
  echo
fi

echo "==== memory"
if ! "$(dirname "$0")/memory.sh" "$build"; then
  echo "==== memory FAILED" >&2
  status=1
fi
exit "$status"
