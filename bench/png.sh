#!/usr/bin/env bash
# The figures of PNG in and out with vesk-batch treat, on an 8192² image (a pattern with smooth
# regions, edges and noise, written as PNG by libpng at its defaults, as another program would):
#   bench/png.sh BUILD_FOLDER
# - treat in.png out.png against cp of in.png followed by a sync of the copy, alternated, medians
#   of 5 (goal: at most 12 x);
# - the same against GraphicsMagick's `gm convert in.png out.png`, where it is installed (Debian
#   graphicsmagick; goal: at most 0.2 x);
# - the size of the output against what libpng alone writes of the same pixels at its defaults
#   (goal: at most 1.2 x), and with --png-level 9 against libpng at level 9 (goal: at most 1 x);
# - the peak memory of treat from a PNG into a bitmap and into a PNG, at 8192² and 16384² (goal:
#   at most 64 MiB, the bound of the streamed treatment, and the image's own 64 MiB at 8192²,
#   which the reader keeps from the first pass for the second).
# The exit status is 1 if a goal was missed or a step failed.
set -uo pipefail
build=${1:?usage: bench/png.sh BUILD_FOLDER}
batch="$build/src/batch/vesk-batch"
check="$build/bench/memory/vesk_stream_check"
reference="$build/bench/memory/vesk_png_reference"
for program in "$batch" "$check" "$reference"; do
  [ -x "$program" ] || { echo "png.sh: $program is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=(--vicinity 8 --saturation symmetric --percent 5)
side=8192
status=0
echo "processors: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"

"$check" generate "$work/in.raw" $side $side || exit 1
"$reference" "$work/in.raw" $side $side "$work/in.png" || exit 1
echo "input: $(stat -c %s "$work/in.png") bytes"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
timed() { local start end; start=$(now); "$@" >/dev/null || status=1; end=$(now); echo "$end - $start" | bc -l; }
have_gm=0; command -v gm >/dev/null && have_gm=1

# Each timed command starts with nothing of the others' left to write back (an untimed sync):
# GraphicsMagick does not flush its output, and the flush of the next file written would
# otherwise wait for its 11 MB too (the file system commits every file's data in one journal).
treat_times=(); copy_times=(); gm_times=()
for run in 1 2 3 4 5; do
  rm -f "$work/out.png" "$work/copy.png" "$work/gm.png"
  sync
  treat_times+=("$(timed "$batch" treat "${settings[@]}" "$work/in.png" "$work/out.png")")
  sync
  copy_times+=("$(timed sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/in.png" "$work/copy.png")")
  sync
  [ $have_gm -eq 1 ] && gm_times+=("$(timed gm convert "$work/in.png" "$work/gm.png")")
done
t=$(median "${treat_times[@]}"); c=$(median "${copy_times[@]}")
ratio=$(echo "$t / $c" | bc -l)
verdict=met; [ "$(echo "$ratio <= 12" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
printf 'treat PNG to PNG %.3f s, cp + sync %.3f s: %.2f x  %s\n' "$t" "$c" "$ratio" "$verdict"
printf 'figure\tvesk-batch treat PNG to PNG / (cp + sync), %d²\t%.2f (%.3f s / %.3f s)\t<= 12\t%s\n' \
  $side "$ratio" "$t" "$c" "$verdict"
if [ $have_gm -eq 1 ]; then
  g=$(median "${gm_times[@]}")
  ratio=$(echo "$t / $g" | bc -l)
  verdict=met; [ "$(echo "$ratio <= 0.2" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
  printf 'treat PNG to PNG %.3f s, gm convert %.3f s: %.2f x  %s\n' "$t" "$g" "$ratio" "$verdict"
  printf 'figure\tvesk-batch treat PNG to PNG / gm convert, %d²\t%.2f (%.3f s / %.3f s)\t<= 0.2\t%s\n' \
    $side "$ratio" "$t" "$g" "$verdict"
else
  echo "gm is not installed (Debian graphicsmagick): no comparison with GraphicsMagick"
fi

# The sizes: the same treated pixels written by libpng alone.
"$batch" treat "${settings[@]}" "$work/in.png" "$work/out.raw" || exit 1
"$reference" "$work/out.raw" $side $side "$work/ref.png" || exit 1
"$reference" "$work/out.raw" $side $side "$work/ref9.png" 9 || exit 1
"$batch" treat "${settings[@]}" --png-level 9 "$work/in.png" "$work/out9.png" || exit 1
size() { stat -c %s "$1"; }
for pair in "default:out.png:ref.png:1.2" "level 9:out9.png:ref9.png:1.0"; do
  IFS=: read -r name ours theirs goal <<<"$pair"
  a=$(size "$work/$ours"); b=$(size "$work/$theirs")
  ratio=$(echo "$a / $b" | bc -l)
  verdict=met; [ "$(echo "$ratio <= $goal" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
  printf 'PNG size, %s: %d bytes against libpng %d: %.3f x  %s\n' "$name" "$a" "$b" "$ratio" "$verdict"
  printf 'figure\tPNG output size / libpng alone, %s, %d²\t%.3f (%d / %d bytes)\t<= %s\t%s\n' \
    "$name" $side "$ratio" "$a" "$b" "$goal" "$verdict"
done
for level in 1 6; do
  t=$(timed "$batch" treat "${settings[@]}" --png-level $level "$work/in.png" "$work/l.png")
  printf 'treat --png-level %d: %.3f s, %d bytes\n' $level "$t" "$(size "$work/l.png")"
done
t=$(timed "$batch" treat "${settings[@]}" --png-level 9 "$work/in.png" "$work/l.png")
printf 'treat --png-level 9: %.3f s\n' "$t"
t=$(timed "$batch" treat "${settings[@]}" "$work/in.png" "$work/out.bmp")
printf 'treat PNG to BMP (the reading of the PNG and the treatment): %.3f s\n' "$t"

# Peak memory (the largest resident set, /usr/bin/time's %M in KiB) of PNG inputs treated into a
# bitmap and into a PNG; the 16384² input is written by vesk-batch itself (the faster writer).
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
big=16384
"$check" generate "$work/big.raw" $big $big || exit 1
"$batch" convert "$work/big.raw" "$work/big.png" || exit 1
rm -f "$work/big.raw" "$work/big.txt"
for pair in "$side:in.png" "$big:big.png"; do
  IFS=: read -r n name <<<"$pair"
  # An image of up to 64 MiB is kept whole between the passes.
  goal=64; [ "$n" -le 8192 ] && goal=128
  for out in bmp png; do
    kib=$(peak "$batch" treat "${settings[@]}" "$work/$name" "$work/peak.$out")
    mib=$(echo "$kib / 1024" | bc -l)
    verdict=met; [ "$(echo "$mib <= $goal" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
    printf 'peak memory of treat PNG to %s, %d²: %.1f MiB  %s\n' "$out" "$n" "$mib" "$verdict"
    printf 'figure\tpeak memory of vesk-batch treat, PNG %d² into %s\t%.1f MiB\t<= %d MiB\t%s\n' \
      "$n" "$(echo $out | tr a-z A-Z)" "$mib" "$goal" "$verdict"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
