#!/usr/bin/env bash
# vesk-batch on small files and on thin shapes, against what they must not be slower than:
# - one 256 x 256 file with the default threads against --threads 1, alternated, medians of RUNS
#   (goal: <= 1.1 x);
# - COUNT files of 256 x 256 with --jobs at its default against the floor program (the same
#   reads, writes, flushes and renames, one folder flush; bench/FloorWrites.cpp) on as many
#   threads, alternated, medians of 3 (goal: <= 1.2 x); --jobs 1 and --jobs 1 --threads 1 once
#   each, for reference;
# - a wide (100 x 1000000) and a tall (1000000 x 100) raw image, streamed file to file, with the
#   default threads against --threads 1, alternated, medians of 5 (goal: <= 1.1 x).
# Every run's outputs are compared with the first's. Each figure is also printed as a line
# "figure<TAB>name<TAB>measured<TAB>goal<TAB>verdict" for run-all.sh.
#   bench/many-files.sh BUILD_FOLDER [COUNT] [RUNS]      (2000 files, 41 runs unless given)
set -uo pipefail
build=${1:?usage: bench/many-files.sh BUILD_FOLDER [COUNT] [RUNS]}
count=${2:-2000}
runs=${3:-41}
batch="$build/src/batch/vesk-batch"
floor="$build/bench/memory/vesk_floor_writes"
for program in "$batch" "$floor"; do
  [ -x "$program" ] || { echo "many-files.sh: $program is not built" >&2; exit 1; }
done
processors=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-many-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=(--vicinity 8 --saturation symmetric --percent 2)
status=0
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
# NAME SECONDS_MEASURED SECONDS_BASELINE GOAL: one figure, both ways.
figure() {
  local ratio verdict
  ratio=$(echo "$2 / $3" | bc -l)
  verdict=met; [ "$(echo "$ratio <= $4" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
  printf '  %-52s %8.4f s / %8.4f s = %5.2f   goal <= %s   %s\n' "$1" "$2" "$3" "$ratio" "$4" "$verdict"
  printf 'figure\t%s\t%.2f (%.4f s / %.4f s)\t<= %s\t%s\n' "$1" "$ratio" "$2" "$3" "$4" "$verdict"
}
seconds() { echo "($2 - $1) / 1000000000" | bc -l; }
same() {  # FOLDER_OR_FILE FOLDER_OR_FILE: the outputs are the same
  diff -r "$1" "$2" >/dev/null || { echo "many-files.sh: $1 and $2 differ" >&2; status=1; }
}

# Pixels that differ from file to file, so that no file is a copy of another.
mkdir "$work/in"
head -c 65536 /dev/urandom > "$work/noise"
for i in $(seq -w 1 "$count"); do
  { printf '%s' "$i"; head -c $((65536 - ${#i})) "$work/noise"; } > "$work/in/image-$i.raw"
  printf '256\r\n256\r\n' > "$work/in/image-$i.txt"
done
first="$work/in/image-$(seq -w 1 "$count" | head -n 1).raw"

echo "== one 256 x 256 file, the default threads against --threads 1 ($runs runs each)"
default=(); one=()
for run in $(seq 1 "$runs"); do
  for side in 0 1; do
    which=$(( (run + side) % 2 ))  # alternated, in both orders
    if [ "$which" -eq 0 ]; then
      start=$(now); "$batch" treat --quiet "${settings[@]}" "$first" "$work/default.raw" || status=1; end=$(now)
      default+=("$(seconds "$start" "$end")")
    else
      start=$(now); "$batch" treat --quiet "${settings[@]}" --threads 1 "$first" "$work/one.raw" || status=1; end=$(now)
      one+=("$(seconds "$start" "$end")")
    fi
  done
done
same "$work/default.raw" "$work/one.raw"
figure "one 256 x 256 file, default threads / --threads 1" "$(median "${default[@]}")" "$(median "${one[@]}")" 1.1

echo "== $count files of 256 x 256, --jobs at its default ($processors) against the floor program"
batch_times=(); floor_times=()
for run in 1 2 3; do
  for side in 0 1; do
    which=$(( (run + side) % 2 ))
    rm -rf "$work/out" && mkdir "$work/out"
    if [ "$which" -eq 0 ]; then
      start=$(now); "$batch" treat --quiet "${settings[@]}" --output-dir "$work/out" "$work"/in/*.raw || status=1; end=$(now)
      batch_times+=("$(seconds "$start" "$end")")
      [ -d "$work/batch" ] || cp -r "$work/out" "$work/batch"
    else
      start=$(now); "$floor" "$work/out" "$processors" "$work"/in/*.raw || status=1; end=$(now)
      floor_times+=("$(seconds "$start" "$end")")
    fi
  done
done
figure "$count files of 256 x 256, --jobs default / floor program" "$(median "${batch_times[@]}")" "$(median "${floor_times[@]}")" 1.2
for threads in "" 1; do
  rm -rf "$work/out" && mkdir "$work/out"
  extra=(--jobs 1); [ -n "$threads" ] && extra+=(--threads "$threads")
  start=$(now); "$batch" treat --quiet "${settings[@]}" "${extra[@]}" --output-dir "$work/out" "$work"/in/*.raw || status=1; end=$(now)
  same "$work/batch" "$work/out"
  printf '  %-52s %8.3f s (for reference)\n' "$count files, ${extra[*]}" "$(seconds "$start" "$end")"
done
rm -rf "$work/in" "$work/out" "$work/batch"

# SHAPE LINES COLUMNS: the streamed treatment of one raw image of that shape.
shape() {
  local name=$1 lines=$2 columns=$3 run side which start end
  head -c $((lines * columns)) /dev/urandom > "$work/shape.raw"
  printf '%s\r\n%s\r\n' "$lines" "$columns" > "$work/shape.txt"
  local d=() o=()
  for run in 1 2 3 4 5; do
    for side in 0 1; do
      which=$(( (run + side) % 2 ))
      if [ "$which" -eq 0 ]; then
        start=$(now); "$batch" treat --quiet "${settings[@]}" "$work/shape.raw" "$work/default.raw" || status=1; end=$(now)
        d+=("$(seconds "$start" "$end")")
      else
        start=$(now); "$batch" treat --quiet "${settings[@]}" --threads 1 "$work/shape.raw" "$work/one.raw" || status=1; end=$(now)
        o+=("$(seconds "$start" "$end")")
      fi
    done
  done
  same "$work/default.raw" "$work/one.raw"
  figure "$name $lines x $columns streamed, default threads / --threads 1" "$(median "${d[@]}")" "$(median "${o[@]}")" 1.1
  rm -f "$work"/shape.* "$work"/default.* "$work"/one.*
}
echo "== thin shapes, streamed file to file, the default threads against --threads 1 (5 runs each)"
shape wide 100 1000000
shape tall 1000000 100
exit "$status"
