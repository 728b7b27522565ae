#!/usr/bin/env bash
# The whole-process figures of vesk-batch treat of a 16-bit raw image, file to file, band by band:
#   bench/deep.sh BUILD_FOLDER
# - treat of a 16-bit 8192² raw (128 MiB) against cp of the same file followed by a sync of the
#   copy, alternated, medians of 7 (goal: at most 1.5 x);
# - the peak resident memory of treat of 16-bit raws of 8192² and 20000² (800 MB) (goal: at most
#   96 MiB at every size), measured by /usr/bin/time.
# The images are the 8-bit pattern of vesk_stream_check read two bytes a sample, so every sample
# has structure in its low byte as in its high one. The disk needs about 1.2 GB free; every file
# is removed at the end. The exit status is 1 if a goal was missed or a step failed.
set -uo pipefail
build=${1:?usage: bench/deep.sh BUILD_FOLDER}
batch="$build/src/batch/vesk-batch"
check="$build/bench/memory/vesk_stream_check"
for program in "$batch" "$check"; do
  [ -x "$program" ] || { echo "deep.sh: $program is not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "deep.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-deep.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=(--depth 16 --vicinity 8 --saturation symmetric --percent 5)
status=0
echo "processors: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"

generate() {  # PATH SIDE: a 16-bit raw of SIDE x SIDE, little-endian, and its descriptor
  "$check" generate "$1" "$2" $(( 2 * $2 )) || return 1
  printf '%d\r\n%d\r\n' "$2" "$2" > "${1%.raw}.txt"
}

peak_kib() {  # peak resident KiB of a command
  /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null || return 1
  tail -n 1 "$work/time"
}

echo "== 16-bit 8192²: treat vs cp + sync of the copy, alternated, median of 7 (goal <= 1.5 x)"
generate "$work/in.raw" 8192 || exit 1
now() { date +%s.%N; }
treat_times=(); copy_times=()
for run in 1 2 3 4 5 6 7; do
  rm -f "$work/out.raw" "$work/copy.raw"
  start=$(now); "$batch" treat "${settings[@]}" "$work/in.raw" "$work/out.raw" || status=1; end=$(now)
  treat_times+=("$(echo "$end - $start" | bc -l)")
  start=$(now); cp "$work/in.raw" "$work/copy.raw" && sync "$work/copy.raw"; end=$(now)
  copy_times+=("$(echo "$end - $start" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
t=$(median "${treat_times[@]}"); c=$(median "${copy_times[@]}")
ratio=$(echo "$t / $c" | bc -l)
verdict=met; [ "$(echo "$ratio <= 1.5" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
printf 'treat %.3f s, cp + sync %.3f s: %.2f x  %s\n' "$t" "$c" "$ratio" "$verdict"
printf 'figure\tvesk-batch treat of a 16-bit 8192 x 8192 raw streamed, over cp + sync\t%.2f (%.3f s / %.3f s)\t<= 1.5\t%s\n' \
  "$ratio" "$t" "$c" "$verdict"

echo "== peak resident memory of vesk-batch treat of a 16-bit raw (goal <= 96 MiB)"
for side in 8192 20000; do
  rm -f "$work"/*
  generate "$work/in.raw" "$side" || exit 1
  kib=$(peak_kib "$batch" treat "${settings[@]}" "$work/in.raw" "$work/out.raw") || { status=1; continue; }
  verdict=met; [ "$kib" -le $((96 * 1024)) ] || { verdict=MISSED; status=1; }
  printf '%6d²: %6.1f MiB  %s\n' "$side" "$(echo "$kib / 1024" | bc -l)" "$verdict"
  printf 'figure\tpeak memory of vesk-batch treat of a 16-bit raw streamed, %d x %d\t%.1f MiB\t<= 96 MiB\t%s\n' \
    "$side" "$side" "$(echo "$kib / 1024" | bc -l)" "$verdict"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
