#!/usr/bin/env bash
# Uses the wizard as a person does, under Xvfb with a window manager: keys and
# mouse clicks sent by xdotool, a screenshot after each step.
#
#   tools/user-walk.sh [OUT_DIR]      (default build/user-walk)
#
# Walks: pick the demo card with the keyboard; type a size for JPEG and click
# Next before leaving the box; scan; show the JPEG thumbnails and preview one,
# step to the next at 100 %; a thumbnail's Properties from the menu key;
# preview an MP3; Recover Selected through the File menu into a folder; Help
# (F1); Exit through the File menu. Fails when a step does not do what it should.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/user-walk}
bash tools/build.sh >/dev/null
bash tools/make-demo-card.sh build/demo >/dev/null
card=$PWD/build/demo/card.img
rm -rf "$out"
mkdir -p "$out/recovered"
out=$(cd "$out" && pwd)

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$wm" "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

step=0
shot() {  # shot NAME: the whole screen as it is now
  step=$((step + 1))
  sleep "${2:-0.6}"
  import -window root "$out/$(printf %02d "$step")-$1.png"
}
fail() {
  shot failed 0
  echo "user-walk: $*" >&2
  exit 1
}
key() { xdotool key --delay 120 "$@"; sleep 0.3; }
# The main window's client area: its left, top and the height of its menu bar
# (the face under the bar is 505 pixels high).
locate() {
  main=$(xdotool search --sync --name '^Zephrin Castolen Brindlewick$' | tail -1)
  local info
  info=$(xwininfo -id "$main")
  left=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  top=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  menu=$(($(awk '/Height:/ {print $2}' <<<"$info") - 505))
}
click() {  # click X Y: in the main window's face, below its menu bar
  xdotool mousemove $((left + $1)) $((top + menu + $2)) click 1
  sleep 0.4
}
menu_item() {  # menu_item MENU_X ROW: opens a menu of the bar and clicks its ROW-th item
  xdotool mousemove $((left + $1)) $((top + menu / 2)) click 1
  sleep 0.5
  shot "menu-open" 0.2
  xdotool mousemove $((left + $1 + 40)) $((top + menu + 10 + 20 * ($2 - 1))) click 1
  sleep 0.5
}
window_named() { xdotool search --name "$1" >/dev/null 2>&1; }

HOME=$out/home BRINDLEWICK_DRIVES="F=$card" build/bin/brindlewick >"$out/program.log" 2>&1 &
program=$!
sleep 5  # the splash stays four seconds
locate
xdotool windowactivate --sync "$main"
shot start

# The drive step: the last drive of the list is the demo card; Tab to Next.
key End
shot drive-picked
key Tab space
shot types

# The type step: Enter edits JPEG's size; a click on Next while still typing.
key Down Return
xdotool type --delay 80 3000
shot size-typed 0.2
click 731 450  # Next
shot searching 0.3
sleep 4  # the demo card takes about a second
shot results

# The results: type-ahead in the tree, Enter shows a type's thumbnails.
key Home
xdotool type --delay 80 JPG
key Return
sleep 2
shot jpg-thumbnails
key Tab Home Return
sleep 1
window_named '^IMG_0001\.JPG, .* pixels - Preview$' ||
  fail "Enter on a JPEG thumbnail opened no picture preview titled with its file's name"
shot jpg-preview 1
key Right 1
window_named '^_MG_0002\.JPG, .* pixels - Preview$' ||
  fail "Right in the picture preview did not show the next find"
shot jpg-next-at-100 1
key Return
key Menu r
sleep 0.5
[ "$(xdotool search --name '^Zephrin Castolen Brindlewick$' | wc -l)" -ge 2 ] ||
  fail "Properties of a thumbnail from the menu key showed no prompt"
shot properties
key Return
key shift+Tab Home
xdotool type --delay 80 MP3
key Return
sleep 2
key Tab Home Return
sleep 2
window_named ' - Media Preview$' || fail "Enter on an MP3 thumbnail opened no media preview"
shot mp3-preview 1
key Return
sleep 0.5
key space  # selects the MP3 the preview was of
shot mp3-selected

# Recover Selected from the File menu, into a folder typed in the folder dialog.
menu_item 18 2
sleep 1
shot folder-dialog
key ctrl+a
xdotool type --delay 40 "$out/recovered"
key Return
sleep 3
shot saved
key alt+n  # do not open the folder
[ -n "$(ls -A "$out/recovered")" ] || fail "Recover Selected saved nothing in $out/recovered"

# Help, then Exit from the File menu.
key F1
sleep 2
shot help 0.5
window_named 'Help' || fail "F1 opened no help window"
xdotool search --name 'Help' | while read -r w; do xdotool windowclose "$w" 2>/dev/null || true; done
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || true
menu_item 18 3
shot exit-question 0.3
key Return
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "Exit did not end the program"
wait "$program" && status=0 || status=$?
program=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "user-walk: every step did what it should; recovered $(ls "$out/recovered" | wc -l) file(s)."
echo "Screenshots: $out"
