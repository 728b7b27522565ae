# Shared by the install, package and end-to-end checks: messages, and the check of an installed
# tree. Sourced, not run.
#   REPO  the source tree (set here from this file's place)

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

note() { printf '[%s] %s\n' "$(basename "$0")" "$*"; }
fail() {
  printf '[%s] FAILED: %s\n' "$(basename "$0")" "$*" >&2
  exit 1
}

# The files the install puts under its prefix, one per line, sorted: the fixed ones and the sample
# images found in the source tree.
expected_install_files() {
  {
    printf '%s\n' \
      bin/vesk \
      bin/vesk-batch \
      share/applications/vesk.desktop \
      share/icons/hicolor/scalable/apps/vesk.svg \
      share/icons/hicolor/16x16/apps/vesk.png \
      share/icons/hicolor/32x32/apps/vesk.png \
      share/icons/hicolor/48x48/apps/vesk.png \
      share/icons/hicolor/256x256/apps/vesk.png \
      share/man/man1/vesk.1.gz \
      share/man/man1/vesk-batch.1.gz \
      lib/python3/dist-packages/vesk/__init__.py \
      lib/python3/dist-packages/vesk/__init__.pyi \
      lib/python3/dist-packages/vesk/py.typed \
      "lib/python3/dist-packages/vesk/_vesk$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
    (cd "$REPO/samples" && find . -maxdepth 1 -type f \( -name '*.raw' -o -name '*.txt' -o -name '*.bmp' \) |
      sed 's|^\./|share/vesk/samples/|')
  } | LC_ALL=C sort
}

# Width and height of a PNG, from its header chunk.
png_size() {
  local file=$1 signature
  signature=$(od -An -tx1 -N8 "$file" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || return 1
  local w h
  w=$(od -An -tu1 -j16 -N4 "$file" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$file" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "$w $h"
}

# Words of a text with all runs of white space made one blank, one line per input line, empty
# lines dropped: a rendered manual page and a program's help then compare line by line.
squeezed() { sed -e 's/[[:space:]]\{1,\}/ /g' -e 's/^ //' -e 's/ $//' | grep -v '^$' || true; }

# Checks everything the install put under PREFIX (a folder with bin/ and share/ in it). With
# EXACT=1, also that no other file is there (true of a DESTDIR, not of /usr).
check_installed_tree() {
  local prefix=$1 exact=${2:-0}
  local missing=0 f
  while IFS= read -r f; do
    if [ ! -f "$prefix/$f" ]; then
      echo "  missing: $prefix/$f" >&2
      missing=1
    fi
  done < <(expected_install_files)
  [ "$missing" -eq 0 ] || fail "files missing from the install under $prefix"

  if [ "$exact" = 1 ]; then
    local found
    found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$found" != "$(expected_install_files)" ]; then
      diff <(expected_install_files) <(echo "$found") >&2 || true
      fail "the install under $prefix holds other files than expected (diff above: < expected, > found)"
    fi
  fi

  local p
  for p in vesk vesk-batch; do
    [ -x "$prefix/bin/$p" ] || fail "$prefix/bin/$p is not executable"
  done

  # The command-line program runs from where it was installed and says its version.
  local version
  version=$("$prefix/bin/vesk-batch" --version) || fail "$prefix/bin/vesk-batch --version failed"
  [[ "$version" =~ ^vesk-batch\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected version line: '$version'"
  note "vesk-batch --version: $version"

  # The desktop entry is valid and starts the installed program with its icon.
  local entry=$prefix/share/applications/vesk.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
  local key
  for key in 'Type=Application' 'Name=VESK' 'Icon=vesk' 'Exec=vesk' 'Categories=Graphics;Viewer;' 'Terminal=false'; do
    grep -qxF "$key" "$entry" || fail "$entry lacks the line '$key'"
  done
  grep -q '^Comment=.' "$entry" || fail "$entry has no Comment"

  # The icons: the drawing itself, and PNGs of the sizes their folders name, with a picture in them.
  cmp -s "$prefix/share/icons/hicolor/scalable/apps/vesk.svg" "$REPO/resources/program.svg" ||
    fail "the installed SVG icon is not resources/program.svg"
  local side size
  for side in 16 32 48 256; do
    f=$prefix/share/icons/hicolor/${side}x${side}/apps/vesk.png
    size=$(png_size "$f") || fail "$f is not a PNG file"
    [ "$size" = "$side $side" ] || fail "$f is $size pixels, not $side x $side"
  done
  if command -v convert >/dev/null; then
    # A fully transparent or one-colour PNG would pass the size check; the drawing has both
    # dark and light parts and covers most of the square.
    local stats
    stats=$(convert "$prefix/share/icons/hicolor/256x256/apps/vesk.png" -alpha extract -format '%[fx:mean]' info:) ||
      fail "cannot read the 256-pixel icon with convert"
    awk -v m="$stats" 'BEGIN { exit !(m > 0.5) }' || fail "the 256-pixel icon is mostly transparent (opaque share $stats)"
    stats=$(convert "$prefix/share/icons/hicolor/256x256/apps/vesk.png" -background white -alpha remove \
      -colorspace gray -format '%[fx:standard_deviation]' info:) || fail "cannot read the 256-pixel icon with convert"
    awk -v s="$stats" 'BEGIN { exit !(s > 0.1) }' || fail "the 256-pixel icon is nearly one colour (deviation $stats)"
  fi

  # The manual pages render without warnings; vesk-batch's tells the usage exactly as --help
  # prints it, and the version of the installed program.
  local page rendered warnings
  for page in vesk vesk-batch; do
    f=$prefix/share/man/man1/$page.1.gz
    gzip -t "$f" || fail "$f is not a valid gzip file"
    warnings=$(LC_ALL=C MANWIDTH=200 man --warnings -l "$f" 2>&1 >/dev/null) || fail "man -l $f failed"
    [ -z "$warnings" ] || fail "man -l $f warns: $warnings"
    rendered=$(LC_ALL=C MANWIDTH=200 man -l "$f" 2>/dev/null | col -b)
    grep -qF "vesk ${version#vesk-batch }" <<<"$rendered" || fail "$f does not name version ${version#vesk-batch }"
  done
  rendered=$(LC_ALL=C MANWIDTH=200 man -l "$prefix/share/man/man1/vesk-batch.1.gz" 2>/dev/null | col -b | squeezed)
  local help line
  help=$("$prefix/bin/vesk-batch" --help) || fail "vesk-batch --help failed"
  # The usage block: from "Usage:" to the first empty line.
  local usage
  usage=$(awk '/^Usage:/ { on = 1; next } on && /^$/ { exit } on' <<<"$help" | squeezed)
  [ -n "$usage" ] || fail "vesk-batch --help printed no usage block"
  while IFS= read -r line; do
    grep -qxF "$line" <<<"$rendered" || fail "the manual page lacks the usage line '$line'"
  done <<<"$usage"
  # Every option that --help lists has its entry.
  local option
  while IFS= read -r option; do
    grep -qE -- "^(--[a-z]+, )*$option( |,|$)" <<<"$rendered" || fail "the manual page has no entry for $option"
  done < <(grep -o -- '--[a-z][a-z-]\{1,\}' <<<"$help" | sort -u)

  # The sample images are the ones of the source tree, and the installed program treats one.
  while IFS= read -r f; do
    case "$f" in share/vesk/samples/*)
      cmp -s "$prefix/$f" "$REPO/samples/${f#share/vesk/samples/}" || fail "$prefix/$f differs from the source tree's"
    esac
  done < <(expected_install_files)
  local scratch
  scratch=$(mktemp -d)
  "$prefix/bin/vesk-batch" tones "$prefix/share/vesk/samples/shapes.bmp" >"$scratch/tones" ||
    { rm -rf "$scratch"; fail "the installed vesk-batch cannot read the installed shapes.bmp"; }
  rm -rf "$scratch"
  note "installed tree under $prefix checked"
}
