#!/usr/bin/env bash
# End-to-end test of the desktop program on a real X server: a person's whole road through it,
# driven with xdotool on a private Xvfb screen. It opens a sample raw image through the open
# dialog, runs the treatment (8 vicinity, symmetric saturation at 5 %), saves the result as a
# bitmap, leaves through Files > Exit, and compares the saved file byte for byte with what
# vesk-batch writes for the same input and parameters. Then it starts the program again under a
# window manager (openbox), which frames the window only after it is shown, and checks that the
# frame, title bar included, fills the work area and that the title bar takes a drag.
#
#   tests/e2e/run-e2e.sh [--vesk PATH] [--batch PATH] [--samples DIR] [--output DIR]
#
# Without --vesk, the installed vesk on the PATH is tested. --batch defaults to the vesk-batch
# beside vesk (else the one on the PATH), --samples to share/vesk/samples beside vesk's bin/
# folder (else the source tree's samples/), --output to build/e2e-output. The output folder is
# emptied first and keeps a screenshot of every step, the program's output and the files saved.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

vesk=
batch=
samples=
output=$REPO/build/e2e-output
while [ $# -gt 0 ]; do
  case "$1" in
    --vesk) vesk=$2; shift 2 ;;
    --batch) batch=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }

if [ -z "$vesk" ]; then
  vesk=$(command -v vesk) || fail "no vesk on the PATH; install it or give --vesk PATH"
fi
[ -x "$vesk" ] || fail "$vesk is not an executable"
vesk=$(absolute "$vesk")
bindir=$(dirname "$vesk")
if [ -z "$batch" ]; then
  if [ -x "$bindir/vesk-batch" ]; then batch=$bindir/vesk-batch
  else batch=$(command -v vesk-batch) || fail "no vesk-batch beside $vesk nor on the PATH; give --batch PATH"
  fi
fi
[ -x "$batch" ] || fail "$batch is not an executable"
batch=$(absolute "$batch")
if [ -z "$samples" ]; then
  if [ -d "$bindir/../share/vesk/samples" ]; then samples=$(cd "$bindir/../share/vesk/samples" && pwd)
  else samples=$REPO/samples
  fi
fi
for tool in Xvfb xdotool import cmp openbox xprop xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is needed (./build.sh installs it)"
done

# A fresh output folder. The program gets a home of its own there, so the file dialogs' remembered
# folders and any setting the toolkit writes stay out of the real home.
# Only a folder this test made is emptied: a mistyped --output must not wipe anything else.
marker=.vesk-e2e-output
mkdir -p "$output"
output=$(cd "$output" && pwd)
if [ -n "$(ls -A "$output")" ] && [ ! -f "$output/$marker" ]; then
  fail "$output holds files this test did not write; give an empty or new --output folder"
fi
find "$output" -mindepth 1 -delete
touch "$output/$marker"
work=$output/work
mkdir -p "$work" "$output/home" "$output/runtime"
chmod 700 "$output/runtime"
cp "$samples/gradient-rings.raw" "$samples/gradient-rings.txt" "$work/" ||
  fail "the sample gradient-rings.raw and its descriptor are not in $samples"
input=$work/gradient-rings.raw
note "vesk: $vesk"
note "vesk-batch: $batch"
note "output: $output"

xvfb_pid=
vesk_pid=
wm_pid=
cleanup() {
  [ -z "$vesk_pid" ] || kill "$vesk_pid" 2>/dev/null || true
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# --- the X server: Xvfb picks a free display itself and writes its number when it is ready ---
exec 3>"$output/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$output/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$output/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$output/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$output/display" ] || fail "Xvfb gave no display number within 10 s"
DISPLAY=:$(tr -d '[:space:]' <"$output/display")
export DISPLAY
note "X server on $DISPLAY"

step=0
shot() {
  step=$((step + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$output" "$step" "$1")
  import -window root "$file" 2>/dev/null || note "(no screenshot $file)"
}

# Ends the test with the last screen and the program's output, which tell what went wrong.
die() {
  shot failure
  if [ -s "$output/vesk.log" ]; then
    echo "--- vesk's output ---" >&2
    cat "$output/vesk.log" >&2
  fi
  fail "$* (screenshots in $output)"
}

alive() { kill -0 "$vesk_pid" 2>/dev/null || die "vesk ended unexpectedly"; }

# The program's visible windows whose title matches the regular expression, one id per line.
windows() { xdotool search --all --onlyvisible --pid "$vesk_pid" --name "$1" 2>/dev/null || true; }

# Waits up to SECONDS for a visible window titled TITLE (a regular expression); prints its id.
wait_window() {
  local title=$1 seconds=${2:-20} id
  local deadline=$((SECONDS + seconds))
  while :; do
    alive
    message_box_check
    id=$(windows "$title" | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || die "no window '$title' within $seconds s"
    sleep 0.1
  done
}

# Waits up to SECONDS until no window titled TITLE is visible.
wait_gone() {
  local title=$1 seconds=${2:-20}
  local deadline=$((SECONDS + seconds))
  while [ -n "$(windows "$title")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || die "window '$title' still shown after $seconds s"
    sleep 0.1
  done
}

# The program's refusals and failures come in a message box titled CAUTION: none is expected.
message_box_check() {
  [ -z "$(windows '^CAUTION$')" ] || die "the program showed a CAUTION message"
}

# Clicks at X,Y within window ID (its client area: Xvfb has no window manager, so no frames).
click_in() {
  local id=$1 x=$2 y=$3
  xdotool mousemove --window "$id" "$x" "$y" click 1
}

# Waits until window ID has the keyboard focus, so that no key pressed for it goes elsewhere.
wait_focus() {
  local id=$1 deadline=$((SECONDS + 10))
  until [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$id" ]; do
    alive
    [ "$SECONDS" -lt "$deadline" ] || die "window '$(xdotool getwindowname "$id")' did not get the keyboard focus"
    sleep 0.05
  done
}

# Key presses go to the window that has the keyboard focus (the active modal one).
keys() { xdotool key --delay 30 "$@"; }
type_text() { xdotool type --delay 20 -- "$1"; }

# Origin of window ID on the screen: "X Y"; its place: "X Y WIDTH HEIGHT". (xdotool's --shell
# output also sets SCREEN and WINDOW, kept local here.)
# shellcheck disable=SC2034
origin() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y"
}
# shellcheck disable=SC2034
place() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Where the pointer waits while keys are pressed: the screen's bottom right corner, away from
# every dialog, so that a tooltip shown there is never taken for something a dialog left behind.
park_pointer() { xdotool mousemove 1275 1019; }

# After a dialog that stood at PLACE ("X Y WIDTH HEIGHT") has closed, nothing of the program may
# stay on the screen there (a completion list left open would swallow the next click).
nothing_left_at() {
  local dx dy dw dh id wx wy ww wh
  read -r dx dy dw dh <<<"$1"
  for id in $(xdotool search --onlyvisible --pid "$vesk_pid" 2>/dev/null || true); do
    [ "$id" != "$frame" ] || continue
    read -r wx wy ww wh < <(place "$id")
    if [ "$wx" -lt $((dx + dw)) ] && [ $((wx + ww)) -gt "$dx" ] && [ "$wy" -lt $((dy + dh)) ] && [ $((wy + wh)) -gt "$dy" ]; then
      die "a window of the program ($ww x $wh at $wx,$wy, titled '$(xdotool getwindowname "$id")') stayed on the screen after $2 closed"
    fi
  done
}

start_vesk() {
  (cd "$work" && exec env HOME="$output/home" XDG_CONFIG_HOME="$output/home/.config" \
    XDG_RUNTIME_DIR="$output/runtime" QT_QPA_PLATFORM=xcb "$vesk" >>"$output/vesk.log" 2>&1) &
  vesk_pid=$!
}

# Waits until vesk has ended by itself, and checks that it ended well.
wait_ended() {
  local status=0 deadline=$((SECONDS + 20))
  while kill -0 "$vesk_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || die "vesk did not end within 20 s of $1"
    sleep 0.1
  done
  wait "$vesk_pid" || status=$?
  vesk_pid=
  shot ended
  [ "$status" -eq 0 ] || die "vesk ended with status $status"
}

# --- start ---
note "starting vesk"
start_vesk
frame=$(wait_window '^ Vesk_V2$' 30)
# The frame is up; let it paint before the first look.
sleep 0.5
shot started
read -r _ fy < <(origin "$frame")

# The menu bar's first menu, "Files", sits at the frame's top left corner. Its popup opens right
# under the menu bar, so where it opens tells where the tool bar below the menu bar is.
open_files_menu() {
  local before after popup=
  before=$(xdotool search --onlyvisible --pid "$vesk_pid" 2>/dev/null | sort || true)
  click_in "$frame" 12 8
  local deadline=$((SECONDS + 10))
  while [ -z "$popup" ]; do
    after=$(xdotool search --onlyvisible --pid "$vesk_pid" 2>/dev/null | sort || true)
    popup=$(comm -13 <(echo "$before") <(echo "$after") | head -n 1)
    [ -n "$popup" ] && break
    [ "$SECONDS" -lt "$deadline" ] || die "the Files menu did not open"
    sleep 0.1
  done
  sleep 0.2
  echo "$popup"
}

# --- open the sample through the open dialog, typing its path ---
note "Files > Open Gray Tone  Image"
popup=$(open_files_menu)
read -r _ menu_bottom < <(origin "$popup")
toolbar_y=$((menu_bottom - fy + 17))
note "the tool bar's buttons are centred $toolbar_y pixels below the frame's top"
shot files-menu
keys Down Return
dialog=$(wait_window '^OPEN IMAGE$')
dialog_place=$(place "$dialog")
park_pointer
wait_focus "$dialog"
sleep 0.3
shot open-dialog
type_text "$input"
# The name field offers completions as it is typed; give its list a moment, as a person would.
sleep 0.5
shot open-path-typed
keys Return
wait_gone '^OPEN IMAGE$'
sleep 0.5
message_box_check
nothing_left_at "$dialog_place" "the open dialog"
shot image-opened

# --- the treatment: 8 vicinity, symmetric saturation at 5 %; the dialog is shown twice ---
# Tool buttons are 32 pixels wide with 8 between them; Treatment is the fourth.
button_x() { echo $((16 + 40 * $1)); }
note "Treatment"
click_in "$frame" "$(button_x 3)" "$toolbar_y"
vesk_dialog=$(wait_window '^ VESK$')
wait_focus "$vesk_dialog"
sleep 0.3
shot treatment-dialog
click_in "$vesk_dialog" 42 64     # "8 vicinity": group box at (8, 8), button at (24, 48)
sleep 0.3
click_in "$vesk_dialog" 42 152    # "Symetric Treatment": group box at (8, 96), button at (24, 48)
sleep 0.3
click_in "$vesk_dialog" 184 254   # the percentage: panel at (8, 208), edit at (144, 36, 65 x 21)
keys ctrl+a
type_text 5
sleep 0.2
shot treatment-parameters
click_in "$vesk_dialog" 209 332   # OK, at (180, 320, 59 x 25)

# The second showing follows at once, in the same window: it may never be seen gone. Wait for
# the click to be taken (the dialog hidden, or a moment passed), then for the dialog again.
deadline=$((SECONDS + 2))
while [ -n "$(windows '^ VESK$')" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
vesk_dialog=$(wait_window '^ VESK$')
sleep 0.3
shot treatment-dialog-again
note "OK at the second showing"
click_in "$vesk_dialog" 209 332
# Gone for good once it stays hidden; a click that came before the second showing is repeated.
deadline=$((SECONDS + 30))
retry=$((SECONDS + 5))
while :; do
  alive
  message_box_check
  if [ -z "$(windows '^ VESK$')" ]; then
    sleep 0.5
    [ -z "$(windows '^ VESK$')" ] && break
  fi
  [ "$SECONDS" -lt "$deadline" ] || die "the parameters dialog did not close"
  if [ "$SECONDS" -ge "$retry" ] && [ -n "$(windows '^ VESK$')" ]; then
    note "the dialog is still shown: OK again"
    vesk_dialog=$(windows '^ VESK$' | head -n 1)
    click_in "$vesk_dialog" 209 332
    retry=$((SECONDS + 5))
  fi
  sleep 0.1
done
sleep 0.5
shot treated

# --- save the result as a bitmap under a typed name ---
note "Save Binarized Image"
click_in "$frame" "$(button_x 1)" "$toolbar_y"
dialog=$(wait_window '^SAVE RESULT$')
dialog_place=$(place "$dialog")
park_pointer
wait_focus "$dialog"
sleep 0.3
shot save-dialog
# The dialog starts in the opened image's folder, so the bare name puts the file beside it.
type_text gui-result
sleep 0.5
shot save-name-typed
# In the keyboard order the filter list follows the name field; its second entry is
# "Bitmaps [*.bmp]" (after the raw entry, before PGM, PNG and TIFF). A name without an extension
# stays as typed when the entry changes. Then back to the name field, whose Return accepts the
# dialog.
keys Tab Home Down
sleep 0.5
shot save-bitmap-entry
keys shift+Tab
sleep 0.2
keys Return
wait_gone '^SAVE RESULT$'
sleep 0.5
message_box_check
nothing_left_at "$dialog_place" "the save dialog"
shot saved

# --- leave through Files > Exit ---
note "Files > Exit"
open_files_menu >/dev/null
shot exit-menu
keys Down Down Return
wait_ended "Files > Exit"

# --- the saved file against vesk-batch's ---
saved=$work/gui-result.bmp
if [ ! -f "$saved" ]; then
  [ ! -f "$work/gui-result.raw" ] || fail "the result was saved as a raw image, not with the bitmap entry"
  fail "no $saved was written (screenshots in $output)"
fi
"$batch" treat --vicinity 8 --saturation symmetric --percent 5 "$input" "$work/batch-result.bmp" ||
  fail "vesk-batch failed on $input"
cmp "$saved" "$work/batch-result.bmp" ||
  fail "the result saved by vesk differs from vesk-batch's ($saved, $work/batch-result.bmp)"
# The same parameters without the saturation, or with the 4-neighbourhood, give other bytes: the
# comparison above shows that the parameters set in the dialog were the ones used.
"$batch" treat --vicinity 4 --saturation symmetric --percent 5 "$input" "$work/batch-4.bmp" >/dev/null
"$batch" treat --vicinity 8 "$input" "$work/batch-none.bmp" >/dev/null
! cmp -s "$saved" "$work/batch-4.bmp" || fail "the 4- and 8-neighbourhood results are the same: the test shows nothing"
! cmp -s "$saved" "$work/batch-none.bmp" || fail "the results with and without saturation are the same: the test shows nothing"
note "the saved bitmap ($(stat -c %s "$saved") bytes) is the same as vesk-batch's"

# --- under a window manager: the frame fills the work area, title bar included ---
note "starting openbox"
HOME=$output/home openbox >"$output/openbox.log" 2>&1 &
wm_pid=$!
deadline=$((SECONDS + 20))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  kill -0 "$wm_pid" 2>/dev/null || { cat "$output/openbox.log" >&2; fail "openbox did not start"; }
  [ "$SECONDS" -lt "$deadline" ] || fail "openbox was not ready within 20 s"
  sleep 0.1
done
read -r work_x work_y work_w work_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
note "the work area is ${work_w} x ${work_h} at $work_x,$work_y"

note "starting vesk under openbox"
start_vesk
frame=$(wait_window '^ Vesk_V2$' 30)

# Where window ID's client area lies on the screen, "X Y", as the X server has it.
screen_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}
# The whole window on the screen, frame included: the client's place grown by the frame's extents
# (left, right, top, bottom) that the window manager declares. Prints "X Y WIDTH HEIGHT TOP".
outer_place() {
  local extents x y w h left right top bottom
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9]\+, [0-9]\+, [0-9]\+, [0-9]\+') || return 1
  read -r left right top bottom <<<"${extents//,/}"
  read -r x y < <(screen_origin "$1")
  w=$(xwininfo -id "$1" | awk '/Width:/ { print $2 }')
  h=$(xwininfo -id "$1" | awk '/Height:/ { print $2 }')
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom)) $top"
}
# The program fits its frame once the window manager has framed it: give it a moment.
wanted="$work_x $work_y $work_w $work_h"
deadline=$((SECONDS + 10))
while :; do
  alive
  outer=$(outer_place "$frame" || true)
  [ "${outer% *}" = "$wanted" ] && break
  [ "$SECONDS" -lt "$deadline" ] ||
    die "under openbox the frame (x y width height title-bar: ${outer:-unknown}) does not fill the work area ($wanted)"
  sleep 0.1
done
sleep 0.5
shot window-manager-started
read -r ox oy _ _ title_height <<<"$outer"
[ "$title_height" -gt 0 ] || die "openbox gave the frame no title bar"
note "under openbox the frame fills the work area, its title bar $title_height pixels high at the top"

# The caption is within reach: a drag on the title bar moves the window by as much.
read -r cx cy < <(screen_origin "$frame")
xdotool mousemove $((ox + work_w / 2)) $((oy + title_height / 2)) sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove_relative 40 30 sleep 0.2 mousemove_relative 40 30 sleep 0.2 mouseup 1
deadline=$((SECONDS + 10))
while :; do
  read -r nx ny < <(screen_origin "$frame")
  [ "$nx" -eq $((cx + 80)) ] && [ "$ny" -eq $((cy + 60)) ] && break
  [ "$SECONDS" -lt "$deadline" ] ||
    die "a drag of (80, 60) on the title bar moved the window from $cx,$cy to $nx,$ny"
  sleep 0.1
done
shot title-bar-dragged
note "a drag on the title bar moves the window"

open_files_menu >/dev/null
keys Down Down Return
wait_ended "Files > Exit under openbox"
note "passed"
