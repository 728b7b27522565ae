#!/usr/bin/env bash
# One entry point for every set-up step. On a fresh Debian 12 machine each verb installs what it
# needs first.
#   ./build.sh run            build and start the program
#   ./build.sh test           build and run every test
#   ./build.sh test-sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./build.sh bench          build and run the benchmarks
#   ./build.sh fuzz [SECONDS] build the fuzz targets with clang and run each for SECONDS (60)
#   ./build.sh package        build the Debian package
set -euo pipefail
cd "$(dirname "$0")"

# Everything the build, the tests and the program's checks need, in one place.
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick desktop-file-utils man-db file locales-all
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

build_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)"
}

run_tests() {
  local preset=$1
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$(jobs)"
}

verb=${1:-}
shift || true
case "$verb" in
  test)
    ensure_packages
    build_preset release
    run_tests release
    ;;
  test-sanitize)
    ensure_packages
    # The first report fails its test. A refused allocation comes back as null, as it does
    # without the sanitizer, so the tests of what the program does then run here too. Exported
    # before the build, since listing the tests runs the test programs.
    export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:check_initialization_order=1:strict_init_order=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    build_preset sanitize
    run_tests sanitize
    ;;
  bench)
    ensure_packages
    build_preset release
    bench/run-all.sh build/release
    ;;
  fuzz)
    ensure_packages
    fuzz/run.sh "${1:-60}"
    ;;
  package)
    ensure_packages
    build_preset release
    (cd build/release && cpack -G DEB)
    ;;
  run)
    ensure_packages
    build_preset release
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found. To run VESK on a virtual screen:"
      echo "  xvfb-run -s '-screen 0 1280x1024x24' build/release/src/main/vesk"
      exit 1
    fi
    exec build/release/src/main/vesk
    ;;
  *)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
