#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each one for SECONDS seconds (60 when not given), one after the other. Fails when any
# target finds a crash, a broken invariant, a leak, a timeout or an allocation over the limit;
# the input that did it is kept in build/fuzz/artifacts/ and its log beside it.
#   fuzz/run.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

rm -rf "$build/seeds"
"$build/make_fuzz_corpus" "$build/seeds"
# The PNG and TIFF seeds are the test fixtures, written by other programs; the 16-bit PNG files
# seed the PNG target too.
for kind in png tiff png16; do
  seeds=$build/seeds/${kind%16}
  mkdir -p "$seeds"
  find "$root/tests/fixtures/$kind" -name '*.png' -o -name '*.tif' | xargs -r cp -t "$seeds"
done
# The TIFF target reads 16-bit files too: the fixtures of 9 to 16 bits seed it as well.
find "$root/tests/fixtures/tiff16" -name '*.tif' | xargs -r cp -t "$build/seeds/tiff"
# The FITS target's seeds are the FITS fixtures, written by astropy.
mkdir -p "$build/seeds/fits"
find "$root/tests/fixtures/fits" -name '*.fits' | xargs -r cp -t "$build/seeds/fits"
mkdir -p "$build/artifacts" "$build/logs"

# The targets' scratch files go to a folder of this run's own, removed whatever happens.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# target, seed folder, dictionary, largest input in bytes
targets=(
  "bmp_reader bmp bmp.dict 16384"
  "bmp_run_length rle bmp.dict 16384"
  "pgm_reader pgm pgm.dict 8192"
  "bitmap_acceptance bmp bmp.dict 16384"
  "descriptor descriptor numbers.dict 1024"
  "raw_reader raw numbers.dict 8192"
  "number_text numbers numbers.dict 512"
  "png_reader png png.dict 16384"
  "tiff_reader tiff tiff.dict 16384"
  "fits_reader fits fits.dict 16384"
)

failed=()
printf '\n%-20s %8s %14s %10s  %s\n' target seconds executions exec/s outcome
for entry in "${targets[@]}"; do
  read -r name seed dict maxlen <<<"$entry"
  corpus=$build/corpus/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus"
  status=0
  # cfitsio at times asks for an allocation no machine has (2^61 bytes) while it decodes a
  # damaged tile, which fails as it would in any build and is refused as damaged; only then
  # does AddressSanitizer give back null rather than stop. The limit below still catches any
  # allocation that could be had and is too large.
  asan=
  [ "$name" = fits_reader ] && asan=allocator_may_return_null=1
  TMPDIR=$scratch ASAN_OPTIONS=$asan LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0 "$build/fuzz_$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$maxlen" -dict="$here/$dict" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" "$build/seeds/$seed" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    outcome=clean
  else
    outcome="FAILED (exit $status; see $log)"
    failed+=("$name")
  fi
  printf '%-20s %8s %14s %10s  %s\n' "$name" "$seconds" "${runs:-?}" "${rate:-?}" "$outcome"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "Fuzzing failed in: ${failed[*]}"
  for name in "${failed[@]}"; do
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$build/logs/$name.log" | head -n 8 || true
  done
  exit 1
fi
echo
echo "All fuzz targets ran clean."
