#!/usr/bin/env bash
# vesk-batch over many files: COUNT files of SIDE x SIDE treated with --jobs equal to the
# processors the process may use, against --jobs 1, in one run; prints the times and their
# ratios, and checks that every run wrote the same files. --jobs 1 still spreads each file's
# treatment over every processor (--threads); --jobs 1 --threads 1 is one file after the other
# on one processor.
#   bench/batch-jobs.sh BUILD_FOLDER [COUNT] [SIDE]      (200 files of 1024 x 1024 unless given)
set -euo pipefail
build=${1:?usage: bench/batch-jobs.sh BUILD_FOLDER [COUNT] [SIDE]}
count=${2:-200}
side=${3:-1024}
batch="$build/src/batch/vesk-batch"
if [ ! -x "$batch" ]; then
  echo "batch-jobs.sh: $batch is not built" >&2
  exit 1
fi
processors=$(nproc)  # the processors this process may run on, as vesk-batch counts them

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-batch-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/serial" "$work/one" "$work/all"
# Pixels that differ from file to file, so that no file is a copy of another.
head -c $((side * side)) /dev/urandom > "$work/noise"
for i in $(seq -w 1 "$count"); do
  { printf '%s' "$i"; head -c $((side * side - ${#i})) "$work/noise"; } > "$work/in/image-$i.raw"
  printf '%s\r\n%s\r\n' "$side" "$side" > "$work/in/image-$i.txt"
done

run() {  # FOLDER OPTIONS...: seconds taken
  local folder=$1 start end
  shift
  start=$(date +%s%N)
  "$batch" treat --quiet --vicinity 8 --saturation symmetric --percent 2 "$@" \
    --output-dir "$folder" "$work"/in/*.raw
  end=$(date +%s%N)
  echo $((end - start))
}

serial=$(run "$work/serial" --jobs 1 --threads 1)
one=$(run "$work/one" --jobs 1)
all=$(run "$work/all" --jobs "$processors")
for folder in one all; do
  diff -r "$work/serial" "$work/$folder" > /dev/null ||
    { echo "batch-jobs.sh: the outputs of $folder differ" >&2; exit 1; }
done
awk -v n="$count" -v side="$side" -v p="$processors" -v s="$serial" -v o="$one" -v a="$all" 'BEGIN {
  printf "%d files of %d x %d, vesk-batch treat --vicinity 8 --saturation symmetric --percent 2\n", n, side, side
  printf "  --jobs 1 --threads 1: %6.2f s\n", s / 1e9
  printf "  --jobs 1:             %6.2f s  (each file on %d threads)\n", o / 1e9, p
  printf "  --jobs %-3d            %6.2f s\n", p, a / 1e9
  printf "  ratio --jobs %d / --jobs 1:            %.3f\n", p, a / o
  printf "  ratio --jobs %d / --jobs 1 --threads 1: %.3f\n", p, a / s
  printf "figure\t%d files of %d x %d, --jobs %d over --jobs 1\t%.2f (%.2f s / %.2f s)\t-\t-\n", n, side, side, p, a / o, a / 1e9, o / 1e9
  printf "figure\t%d files of %d x %d, --jobs %d over --jobs 1 --threads 1\t%.2f (%.2f s / %.2f s)\t-\t-\n", n, side, side, p, a / s, a / 1e9, s / 1e9
}'
