#!/usr/bin/env bash
# One entry point for every set-up step. On a fresh Debian 12 machine each verb installs what it
# needs first.
#   ./build.sh run            build and start the program
#   ./build.sh test           build and run every test
#   ./build.sh test-sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./build.sh test-tsan      the same under ThreadSanitizer
#   ./build.sh check          layout and tidy checks, then a build with every warning an error and its tests
#   ./build.sh tidy           the checks of .clang-tidy over src/
#   ./build.sh format         lay out every C++ file as .clang-format says
#   ./build.sh bench          build and run the benchmarks
#   ./build.sh fuzz [SECONDS] build the fuzz targets with clang and run each for SECONDS (60)
#   ./build.sh package        build the Debian package (build/release/vesk_*.deb)
#   ./build.sh package-test   build it, install it with apt-get, check it, remove it (as root)
#   ./build.sh pip-test       install the Python module with pip, offline, into a fresh environment
#   ./build.sh e2e            install into build/e2e-root and drive the program on Xvfb
#   ./build.sh cluster-test   the README's Slurm and GNU Parallel recipes on a one-node Slurm
#                             cluster and an ssh server on loopback, started here (as root)
set -euo pipefail
cd "$(dirname "$0")"

# Everything the build, the tests and the program's checks need, in one place.
PACKAGES=(
  cmake ninja-build g++ libtsan2 clang libclang-rt-14-dev clang-format clang-tidy
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libtiff-dev libcfitsio-dev libdeflate-dev
  xvfb xauth xdotool imagemagick desktop-file-utils man-db file locales-all dpkg-dev openbox x11-utils
  parallel rsync slurm-wlm munge openssh-server openssh-client
  pybind11-dev python3-dev python3-numpy python3-pytest python3-scipy python3-matplotlib python3-astropy
  python3-pip python3-setuptools python3-venv python3-tifffile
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

# One package file at a time, so that tests and users find the one just made.
build_package() {
  rm -f build/release/vesk_*.deb
  (cd build/release && cpack -G DEB)
}

# Every C++ file of the project that clang-format lays out.
cxx_files() {
  git ls-files -- '*.cpp' '*.h'
}

check_format() {
  local unformatted=()
  while IFS= read -r file; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done < <(cxx_files)
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not laid out as .clang-format says (run ./build.sh format):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    return 1
  fi
  echo "Every C++ file is laid out as .clang-format says."
}

# The checks of .clang-tidy over every source file of src/, with the ci build's compile commands.
run_tidy() {
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j "$(jobs)" >/dev/null  # the generated sources tidy reads
  run-clang-tidy -quiet -p build/ci -j "$(jobs)" "^$PWD/src/" >build/ci/tidy.log 2>&1 || {
    grep -E '(warning|error): ' build/ci/tidy.log | sort -u >&2
    echo "clang-tidy found the problems above (build/ci/tidy.log)." >&2
    return 1
  }
  echo "clang-tidy: every check of .clang-tidy holds over src/."
}

verb=${1:-}
shift || true
case "$verb" in
  test)
    ensure_packages
    build_preset release
    run_tests release
    ;;
  check)
    ensure_packages
    check_format
    run_tidy
    build_preset ci
    run_tests ci
    ;;
  tidy)
    ensure_packages
    run_tidy
    ;;
  format)
    ensure_packages
    cxx_files | xargs clang-format -i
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
  test-tsan)
    ensure_packages
    # The whole suite with the threads of the core, the program and vesk-batch watched for data
    # races. The test preset holds the sanitizer's options (the first report fails its test) and
    # tests/tsan.supp, which leaves out only what Qt's libraries, not built with the sanitizer,
    # call.
    build_preset tsan
    run_tests tsan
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
    build_package
    ;;
  pip-test)
    ensure_packages
    build_preset release
    tests/e2e/pip-test.sh build/release
    ;;
  package-test)
    ensure_packages
    build_preset release
    build_package
    # Installing into /usr needs root; only that step runs as root.
    as_root tests/e2e/package-test.sh build/release/vesk_*.deb
    ;;
  e2e)
    ensure_packages
    build_preset release
    tests/e2e/install-test.sh build/release
    rm -rf build/e2e-root
    DESTDIR=$PWD/build/e2e-root cmake --install build/release --prefix /usr >/dev/null
    tests/e2e/run-e2e.sh --vesk build/e2e-root/usr/bin/vesk --output build/e2e-output
    ;;
  cluster-test)
    ensure_packages
    build_preset release
    # The daemons it starts need root; only that step runs as root.
    as_root tests/cluster/run-cluster-test.sh build/release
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
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
