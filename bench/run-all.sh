#!/usr/bin/env bash
# Runs every benchmark of a build folder once, end to end, and writes one table of every figure:
#   bench/run-all.sh BUILD_FOLDER [PART...] [-- BENCHMARK_OPTIONS...]
# PARTs (all unless some are named):
#   treatment  the core treatment at 8192², against one copy            (vesk_bench_treatment)
#   threads    the core treatment by image size, default against one    (vesk_bench_threads)
#   open       the open command                                         (vesk_bench_open)
#   command    the treatment command                                    (vesk_bench_treatment_command)
#   repaint    repaints of an image window                              (vesk_bench_repaint)
#   statistics histogram recount and grey-tone count                    (vesk_bench_statistics)
#   stream     vesk-batch streamed: memory and time against cp + fsync  (stream.sh)
#   deep       vesk-batch streamed on a 16-bit raw: time against cp + sync, memory (deep.sh)
#   tiff       TIFF in and out: memory, against the bitmap road and gm     (tiff.sh)
#   files      small files, many files against the floor program, thin shapes (many-files.sh)
#   jobs       200 files of 1024² with --jobs                           (batch-jobs.sh)
#   png        vesk-batch PNG to PNG against cp + sync and GraphicsMagick (png.sh)
#   memory     the program's and vesk-batch's memory at 8192²           (memory.sh)
#   python     the Python module against numpy/SciPy, the core and vesk-batch (python-peer.py;
#              only where the module was built)
# BENCHMARK_OPTIONS go to the Google Benchmark programs (--benchmark_filter=..., repetitions).
# Each part's whole output is kept in RESULTS (BUILD_FOLDER/bench-results unless $VESK_BENCH_RESULTS
# says), and the figures every part printed (its "figure" lines) in RESULTS/figures.md, one
# markdown table, with the machine, its load before and after, and the time each part took.
# Every part runs even when an earlier one fails; the exit status is 1 if any failed or missed a
# goal. The whole takes about 10 minutes on 15 processors.
set -uo pipefail
build=${1:?usage: bench/run-all.sh BUILD_FOLDER [PART...] [-- BENCHMARK_OPTIONS...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
all=(treatment threads open command repaint statistics stream deep tiff files jobs png memory python)
parts=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do parts+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#parts[@]} -gt 0 ] || parts=("${all[@]}")
options=("$@")
folder="$build/bench"
if [ ! -d "$folder" ]; then
  echo "run-all.sh: no benchmarks in $folder (build with VESK_BUILD_BENCH=ON first)" >&2
  exit 1
fi
results=${VESK_BENCH_RESULTS:-$build/bench-results}
mkdir -p "$results"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

run_part() {  # PART: runs it, its output on the terminal and in RESULTS/PART.log
  case "$1" in
    treatment)  "$folder/vesk_bench_treatment" "${options[@]}" ;;
    threads)    "$folder/vesk_bench_threads" "${options[@]}" ;;
    open)       "$folder/vesk_bench_open" "${options[@]}" ;;
    command)    "$folder/vesk_bench_treatment_command" "${options[@]}" ;;
    repaint)    "$folder/vesk_bench_repaint" "${options[@]}" ;;
    statistics) "$folder/vesk_bench_statistics" "${options[@]}" ;;
    stream)     "$here/stream.sh" "$build" ;;
    deep)       "$here/deep.sh" "$build" ;;
    tiff)       "$here/tiff.sh" "$build" ;;
    files)      "$here/many-files.sh" "$build" ;;
    jobs)       "$here/batch-jobs.sh" "$build" ;;
    png)        "$here/png.sh" "$build" ;;
    memory)     "$here/memory.sh" "$build" ;;
    python)
      if [ -d "$build/python/vesk" ]; then /usr/bin/python3 "$here/python-peer.py" "$build"
      else echo "run-all.sh: no Python module in $build (not built there)"; fi ;;
    *) echo "run-all.sh: no part called $1 (parts: ${all[*]})" >&2; return 2 ;;
  esac
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
table="$results/figures.md"
body="$results/figures.body"
: > "$body"
load_before=$(load)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
status=0
for part in "${parts[@]}"; do
  echo "==== $part"
  start=$(date +%s)
  run_part "$part" 2>&1 | tee "$results/$part.log"
  part_status=${PIPESTATUS[0]}
  took=$(( $(date +%s) - start ))
  [ "$part_status" -eq 0 ] || { echo "==== $part FAILED or missed a goal" >&2; status=1; }
  grep $'^figure\t' "$results/$part.log" | while IFS=$'\t' read -r _ what measured goal verdict; do
    printf '| %s | %s | %s | %s | %s |\n' "$part" "$what" "$measured" "$goal" "$verdict"
  done >> "$body"
  printf '| %s | (time the part took) | %d s | | |\n' "$part" "$took" >> "$body"
  echo
done
load_after=$(load)

{
  echo "# Figures of bench/run-all.sh"
  echo
  echo "Run on $started, commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown):" \
       "$(nproc) processors usable," \
       "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
       "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo);" \
       "load average $load_before before, $load_after after."
  # A load above a quarter of the processors means other work shared the machine.
  if awk -v l="${load_before%% *}" -v m="${load_after%% *}" -v p="$(nproc)" \
       'BEGIN { exit !((l > p / 4) || (m > p / 4)) }'; then
    echo "The machine was busy with other work: times are ratios to baselines timed in the" \
         "same run, alternated, but their spread is wider than on a quiet machine."
  fi
  echo
  echo "| part | figure | measured | goal | |"
  echo "|---|---|---|---|---|"
  cat "$body"
} > "$table"
rm -f "$body"
echo "==== every figure: $table"
cat "$table"
exit "$status"
