#!/usr/bin/env bash
# The whole-process figures of vesk-batch treat on TIFF files, in and out, band by band:
#   bench/tiff.sh BUILD_FOLDER
# - the peak resident memory of treat of a TIFF into a TIFF: uncompressed at 8192² and 16384²,
#   LZW, Deflate and Deflate tiles of 256² at 8192² (goal: at most 64 MiB each);
# - 8192², uncompressed TIFF into TIFF against the same image as a bitmap into a bitmap,
#   alternated, medians of 7 (goal: at most 1.5 x);
# - 8192², LZW and Deflate TIFF into TIFF against GraphicsMagick's conversion of the same file into
#   an uncompressed TIFF (`gm convert IN -compress None OUT`, the output VESK writes), alternated,
#   medians of 5 (goal: at most 0.3 x); its conversion keeping the input's compression is shown
#   beside it.
# The inputs are the pattern of vesk_stream_check (smooth regions, edges and noise), compressed
# by libtiff's tiffcp (Debian libtiff-tools). GraphicsMagick (Debian graphicsmagick) is needed for
# the bench only; without it those figures are skipped. The exit status is 1 if a goal was missed
# or a step failed.
set -uo pipefail
build=${1:?usage: bench/tiff.sh BUILD_FOLDER}
batch="$build/src/batch/vesk-batch"
check="$build/bench/memory/vesk_stream_check"
for program in "$batch" "$check"; do
  [ -x "$program" ] || { echo "tiff.sh: $program is not built" >&2; exit 1; }
done
command -v tiffcp >/dev/null || { echo "tiff.sh: tiffcp (libtiff-tools) is needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-tiff.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=(--vicinity 8 --saturation symmetric --percent 5)
status=0
echo "processors: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"

peak_kib() {  # peak resident KiB of a command
  /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null || return 1
  tail -n 1 "$work/time"
}
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
seconds() {  # seconds a command takes
  local start end
  start=$(now); "$@" >/dev/null 2>&1 || return 1; end=$(now)
  echo "$end - $start" | bc -l
}
mib() { echo "$1 / 1024" | bc -l; }

# in.tif (uncompressed, VESK's own), lzw.tif, zip.tif, tiles.tif of a side.
make_inputs() {
  "$check" generate "$work/in.raw" "$1" "$1" >/dev/null || return 1
  "$batch" convert "$work/in.raw" "$work/in.tif" || return 1
  rm -f "$work/in.raw"
  [ "${2:-}" = all ] || return 0
  tiffcp -c lzw "$work/in.tif" "$work/lzw.tif" &&
    tiffcp -c zip "$work/in.tif" "$work/zip.tif" &&
    tiffcp -c zip -t -w 256 -l 256 "$work/in.tif" "$work/tiles.tif"
}

memory_figure() {  # NAME FILE
  local kib verdict
  kib=$(peak_kib "$batch" treat "${settings[@]}" "$2" "$work/out.tif") || { status=1; return; }
  verdict=met; [ "$kib" -le $((64 * 1024)) ] || { verdict=MISSED; status=1; }
  printf '%s: %6.1f MiB  %s\n' "$1" "$(mib "$kib")" "$verdict"
  printf 'figure\tpeak memory of vesk-batch treat, %s into TIFF\t%.1f MiB\t<= 64 MiB\t%s\n' \
    "$1" "$(mib "$kib")" "$verdict"
}

echo "== peak resident memory of vesk-batch treat, TIFF into TIFF (goal <= 64 MiB)"
make_inputs 16384 || exit 1
memory_figure "uncompressed TIFF 16384 x 16384" "$work/in.tif"
rm -f "$work"/*
make_inputs 8192 all || exit 1
memory_figure "uncompressed TIFF 8192 x 8192" "$work/in.tif"
memory_figure "LZW TIFF 8192 x 8192" "$work/lzw.tif"
memory_figure "Deflate TIFF 8192 x 8192" "$work/zip.tif"
memory_figure "Deflate TIFF in tiles of 256 x 256, 8192 x 8192" "$work/tiles.tif"
ls -l "$work"/*.tif | awk '{print "  " $5 " bytes  " $9}'

echo "== 8192²: TIFF into TIFF vs bitmap into bitmap, alternated, median of 7 (goal <= 1.5 x)"
"$batch" convert "$work/in.tif" "$work/in.bmp" || exit 1
tiff_times=(); bmp_times=()
for run in 1 2 3 4 5 6 7; do
  rm -f "$work/out.tif" "$work/out.bmp"
  tiff_times+=("$(seconds "$batch" treat "${settings[@]}" "$work/in.tif" "$work/out.tif")") || status=1
  bmp_times+=("$(seconds "$batch" treat "${settings[@]}" "$work/in.bmp" "$work/out.bmp")") || status=1
done
t=$(median "${tiff_times[@]}"); b=$(median "${bmp_times[@]}")
ratio=$(echo "$t / $b" | bc -l)
verdict=met; [ "$(echo "$ratio <= 1.5" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
printf 'TIFF %.3f s, bitmap %.3f s: %.2f x  %s\n' "$t" "$b" "$ratio" "$verdict"
printf 'figure\tvesk-batch treat 8192 x 8192 uncompressed TIFF into TIFF, over bitmap into bitmap\t%.2f (%.3f s / %.3f s)\t<= 1.5\t%s\n' \
  "$ratio" "$t" "$b" "$verdict"

if ! command -v gm >/dev/null; then
  echo "GraphicsMagick (gm) is not installed: its comparisons are skipped"
  exit "$status"
fi
echo "== 8192²: compressed TIFF into TIFF vs gm convert, alternated, median of 5 (goal <= 0.3 x)"
for kind in lzw zip; do
  vesk_times=(); gm_times=(); gm_kept_times=()
  for run in 1 2 3 4 5; do
    rm -f "$work/out.tif" "$work/gm.tif" "$work/gm-kept.tif"
    vesk_times+=("$(seconds "$batch" treat "${settings[@]}" "$work/$kind.tif" "$work/out.tif")") || status=1
    gm_times+=("$(seconds gm convert "$work/$kind.tif" -compress None "$work/gm.tif")") || status=1
    gm_kept_times+=("$(seconds gm convert "$work/$kind.tif" "$work/gm-kept.tif")") || status=1
  done
  v=$(median "${vesk_times[@]}"); g=$(median "${gm_times[@]}"); k=$(median "${gm_kept_times[@]}")
  ratio=$(echo "$v / $g" | bc -l)
  verdict=met; [ "$(echo "$ratio <= 0.3" | bc -l)" -eq 1 ] || { verdict=MISSED; status=1; }
  name=$([ "$kind" = lzw ] && echo LZW || echo Deflate)
  printf '%s: vesk-batch treat %.3f s, gm convert -compress None %.3f s: %.2f x  %s; gm convert keeping %s %.3f s\n' \
    "$name" "$v" "$g" "$ratio" "$verdict" "$name" "$k"
  printf 'figure\tvesk-batch treat 8192 x 8192 %s TIFF into TIFF, over gm convert -compress None\t%.2f (%.3f s / %.3f s)\t<= 0.3\t%s\n' \
    "$name" "$ratio" "$v" "$g" "$verdict"
  printf 'figure\tthe same, over gm convert keeping %s\t%.2f (%.3f s / %.3f s)\t\t-\n' \
    "$name" "$(echo "$v / $k" | bc -l)" "$v" "$k"
done
exit "$status"
