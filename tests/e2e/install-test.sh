#!/usr/bin/env bash
# Checks the install rules without touching the machine: installs a build into a fresh folder
# (DESTDIR) with the prefix /usr and checks every installed file.
#   tests/e2e/install-test.sh [BUILD_DIR]      (build/release when not given; it must be built)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${1:-$REPO/build/release}
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"
build=$(cd "$build" && pwd)

root=$build/install-test-root
rm -rf "$root"
note "installing $build into $root"
DESTDIR=$root cmake --install "$build" --prefix /usr >"$build/install-test.log" ||
  { cat "$build/install-test.log" >&2; fail "cmake --install failed"; }

check_installed_tree "$root/usr" 1
rm -rf "$root"
note "passed"
