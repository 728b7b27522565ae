#!/usr/bin/env bash
# Installs the Python module as a user does from the source tree, offline: pip builds it from
# python/ with the system's setuptools and CMake into a fresh environment that sees the system's
# numpy, then the module is imported from elsewhere and treats an image as vesk-batch does.
#   tests/e2e/pip-test.sh [BUILD_DIR]   (the vesk-batch of BUILD_DIR, build/release when not given)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${1:-$REPO/build/release}
batch=$build/src/batch/vesk-batch
[ -x "$batch" ] || fail "no $batch: build first"
work=$(mktemp -d)
trap 'rm -rf "$work" "$REPO/python/build" "$REPO"/python/*.egg-info' EXIT

note "pip install --no-build-isolation --no-index ./python into $work/env"
/usr/bin/python3 -m venv --system-site-packages "$work/env"
(cd "$REPO" && "$work/env/bin/pip" install --quiet --no-build-isolation --no-index ./python) >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log" >&2; fail "pip could not install the module"; }

note "import vesk from the environment"
(cd "$work" && env -u PYTHONPATH "$work/env/bin/python" -c "
import sys, vesk
assert vesk.__file__.startswith(sys.prefix), vesk.__file__
vesk.write('ours.pgm', vesk.treat(vesk.read(sys.argv[1]), vicinity=4))
print(vesk.__version__)
" "$REPO/samples/shapes.bmp") >"$work/version" || fail "the installed module does not work"
"$batch" treat "$REPO/samples/shapes.bmp" "$work/theirs.pgm"
cmp -s "$work/ours.pgm" "$work/theirs.pgm" || fail "the installed module and vesk-batch treat differently"
[ "$(cat "$work/version")" = "$("$batch" --version | cut -d' ' -f2)" ] || fail "the versions differ"
note "passed"
