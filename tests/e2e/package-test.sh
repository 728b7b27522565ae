#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, checks the installed program and files,
# removes it and checks that nothing of it is left. It installs into /usr, so it must run as root
# (CI does); it refuses otherwise.
#   tests/e2e/package-test.sh            builds the package with ./build.sh package first
#   tests/e2e/package-test.sh FILE.deb   tests a package already built
set -euo pipefail
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" -eq 0 ] || fail "this test installs a package into /usr: run it as root (sudo $0)"

if [ $# -ge 1 ]; then
  deb=$1
else
  note "building the package"
  "$REPO/build.sh" package
  shopt -s nullglob
  debs=("$REPO"/build/release/vesk_*.deb)
  shopt -u nullglob
  [ ${#debs[@]} -eq 1 ] || fail "expected one build/release/vesk_*.deb, found ${#debs[@]}"
  deb=${debs[0]}
fi
[ -f "$deb" ] || fail "no package file $deb"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
note "package: $deb"

installed() { [ "$(dpkg-query -W -f='${Status}' vesk 2>/dev/null || true)" = "install ok installed" ]; }

# The package's own description of itself.
[ "$(dpkg-deb -f "$deb" Package)" = vesk ] || fail "the package is not named vesk"
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "vesk_${version}_${arch}.deb" ] || fail "the file name does not follow vesk_VERSION_ARCH.deb"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "the package is for $arch, the machine is $(dpkg --print-architecture)"

# It depends on the Qt 6 runtime, the C and C++ runtimes, the PNG, TIFF and FITS (cfitsio)
# libraries and zlib (which the PNG writer deflates its bands with), and on nothing of the build.
depends=$(dpkg-deb -f "$deb" Depends)
note "Depends: $depends"
allowed=' libc6 libgcc-s1 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libpng16-16 libtiff6 libcfitsio10 libdeflate0 zlib1g '
for dep in $(tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e 's/:any$//' | grep -v '^$'); do
  [[ "$allowed" == *" $dep "* ]] || fail "unexpected dependency $dep"
done
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libc6 libstdc++6; do
  tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -qx "$dep" ||
    fail "the package does not depend on $dep"
done

# It holds exactly the files of the install.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort)
if [ "$contents" != "$(expected_install_files)" ]; then
  diff <(expected_install_files) <(echo "$contents") >&2 || true
  fail "the package holds other files than the install (diff above: < expected, > in the package)"
fi

if installed; then
  note "vesk is installed from an earlier run; removing it first"
  apt-get remove -y -qq vesk >/dev/null
fi

# Whatever happens from here, the machine is left without the package.
cleanup() {
  if installed; then
    note "removing the package after a failure"
    apt-get remove -y -qq vesk >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

log=$REPO/build/package-test.log
mkdir -p "$(dirname "$log")"
note "apt-get install $deb (its output in $log)"
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./$(basename "$deb")") >"$log" 2>&1 ||
  { cat "$log" >&2; fail "apt-get install of the package failed"; }
installed || fail "vesk is not installed after apt-get install"

# Found on the path, as a user would start it.
[ "$(command -v vesk-batch)" = /usr/bin/vesk-batch ] || fail "vesk-batch is not /usr/bin/vesk-batch on the path"
[ "$(vesk-batch --version)" = "vesk-batch $version" ] || fail "vesk-batch --version does not say $version"
man -w vesk-batch >/dev/null 2>&1 || fail "man does not find the page vesk-batch"
check_installed_tree /usr 0

# The Python module, from the system's Python, anywhere: the same version and the same pixels as
# the installed vesk-batch.
note "import vesk with /usr/bin/python3"
work=$(mktemp -d)
(cd "$work" && env -u PYTHONPATH PYTHONNOUSERSITE=1 /usr/bin/python3 -c "
import sys, vesk, numpy as np
assert vesk.__version__ == sys.argv[1], vesk.__version__
assert vesk.__file__.startswith('/usr/lib/python3/dist-packages/vesk/'), vesk.__file__
image = vesk.read('/usr/share/vesk/samples/shapes.bmp')
vesk.write('ours.pgm', vesk.treat(image, vicinity=4))
" "$version") || fail "python3 does not import the installed vesk"
/usr/bin/vesk-batch treat /usr/share/vesk/samples/shapes.bmp "$work/theirs.pgm" ||
  fail "vesk-batch did not treat the sample"
cmp -s "$work/ours.pgm" "$work/theirs.pgm" || fail "vesk.treat and vesk-batch treat differ"
rm -rf "$work"

# The packaged desktop program on a real X server, as a person starts it from the menu.
note "the end-to-end test with the installed vesk"
"$REPO/tests/e2e/run-e2e.sh" --output "$REPO/build/e2e-output-package" ||
  fail "the end-to-end test failed with the installed package"

listed=$(dpkg-query -L vesk | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done)
[ -n "$listed" ] || fail "dpkg lists no files of vesk"

note "apt-get remove vesk"
DEBIAN_FRONTEND=noninteractive apt-get remove -y vesk >>"$log" 2>&1 ||
  { cat "$log" >&2; fail "apt-get remove vesk failed"; }
! installed || fail "vesk is still installed after apt-get remove"
left=0
while IFS= read -r f; do
  if [ -e "$f" ]; then
    echo "  left behind: $f" >&2
    left=1
  fi
done <<<"$listed"
[ "$left" -eq 0 ] || fail "files of the package are left after its removal"
[ ! -e /usr/share/vesk ] || fail "/usr/share/vesk is left after the removal"
[ ! -e /usr/lib/python3/dist-packages/vesk ] || fail "the Python module's folder is left after the removal"
! command -v vesk-batch >/dev/null || fail "vesk-batch is still on the path after the removal"

note "passed"
