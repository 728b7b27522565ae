#!/usr/bin/env bash
# The whole-process figures of vesk-batch treat, file to file, band by band:
#   bench/stream.sh BUILD_FOLDER [--large [OLD_VESK_BATCH]]
# - the peak resident memory of treat at 1024², 8192² and 16384² (goal: at most 64 MiB at every
#   size);
# - treat of 8192² against cp of the same file followed by an fsync of the copy, alternated,
#   medians of 7 (goal: at most 1.2 x);
# with --large, on images generated a line at a time (the disk needs about 3 x 1.6 GB and
# 2 x 10 GB free; every file is removed at the end):
# - 40000²: the output compared byte for byte (cmp) with what OLD_VESK_BATCH writes, a build that
#   holds the image whole (skipped without it);
# - 100000² (10 GB): time, peak resident memory, and the output checked band by band by
#   vesk_stream_check's own per-pixel code.
# The exit status is 1 if a goal was missed or a step failed.
set -uo pipefail
build=${1:?usage: bench/stream.sh BUILD_FOLDER [--large [OLD_VESK_BATCH]]}
large=${2:-}
old=${3:-}
batch="$build/src/batch/vesk-batch"
check="$build/bench/memory/vesk_stream_check"
for program in "$batch" "$check"; do
  [ -x "$program" ] || { echo "stream.sh: $program is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-stream.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=(--vicinity 8 --saturation symmetric --percent 5)
status=0
echo "processors: $(nproc)"

peak_kib() {  # peak resident KiB of a command
  /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null || return 1
  tail -n 1 "$work/time"
}

echo "== peak resident memory of vesk-batch treat (goal <= 64 MiB)"
for side in 1024 8192 16384; do
  "$check" generate "$work/in.raw" "$side" "$side" || exit 1
  kib=$(peak_kib "$batch" treat "${settings[@]}" "$work/in.raw" "$work/out.raw") || { status=1; continue; }
  verdict=met; [ "$kib" -le $((64 * 1024)) ] || { verdict=MISSED; status=1; }
  printf '%6d²: %6.1f MiB  %s\n' "$side" "$(echo "$kib / 1024" | bc -l)" "$verdict"
  printf 'figure\tpeak memory of vesk-batch treat streamed, %d x %d\t%.1f MiB\t<= 64 MiB\t%s\n' \
    "$side" "$side" "$(echo "$kib / 1024" | bc -l)" "$verdict"
done

echo "== 8192²: treat vs cp + fsync of the copy, alternated, median of 7 (goal <= 1.2 x)"
"$check" generate "$work/in.raw" 8192 8192 || exit 1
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
verdict=met; [ "$(echo "$ratio <= 1.2" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
printf 'treat %.3f s, cp + fsync %.3f s: %.2f x  %s\n' "$t" "$c" "$ratio" "$verdict"
printf 'figure\tvesk-batch treat of 8192 x 8192 streamed, over cp + fsync\t%.2f (%.3f s / %.3f s)\t<= 1.2\t%s\n' \
  "$ratio" "$t" "$c" "$verdict"
rm -f "$work"/*

[ "$large" = "--large" ] || exit "$status"

echo "== 40000²: the streamed output against the image held whole"
"$check" generate "$work/in.raw" 40000 40000 || exit 1
start=$(now)
kib=$(peak_kib "$batch" treat "${settings[@]}" "$work/in.raw" "$work/streamed.raw") || status=1
end=$(now)
printf 'streamed: %.1f s, peak %.1f MiB\n' "$(echo "$end - $start" | bc -l)" "$(echo "$kib / 1024" | bc -l)"
if [ -n "$old" ] && [ -x "$old" ]; then
  start=$(now)
  kib=$(peak_kib "$old" treat "${settings[@]}" "$work/in.raw" "$work/held.raw") || status=1
  end=$(now)
  printf 'held whole: %.1f s, peak %.1f MiB\n' "$(echo "$end - $start" | bc -l)" "$(echo "$kib / 1024" | bc -l)"
  if cmp "$work/streamed.raw" "$work/held.raw" && cmp "$work/streamed.txt" "$work/held.txt"; then
    echo "cmp: identical"
  else
    echo "cmp: DIFFERENT"; status=1
  fi
else
  echo "no build that holds the image whole given: comparison skipped"
fi
rm -f "$work"/*

echo "== 100000² (10 GB): time, peak memory, band-by-band check"
"$check" generate "$work/in.raw" 100000 100000 || exit 1
start=$(now)
kib=$(peak_kib "$batch" treat --report "${settings[@]}" "$work/in.raw" "$work/out.raw") || status=1
end=$(now)
verdict=met; [ "$kib" -le $((64 * 1024)) ] || { verdict=MISSED; status=1; }
printf 'treat: %.1f s, peak %.1f MiB  %s\n' "$(echo "$end - $start" | bc -l)" "$(echo "$kib / 1024" | bc -l)" "$verdict"
"$check" check "$work/in.raw" "$work/out.raw" 100000 100000 8 1 5 0 0 || status=1
exit "$status"
