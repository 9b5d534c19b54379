#!/usr/bin/env bash
# The main job: makes a demo camera card with deleted photos, music and video,
# and opens the wizard with the card attached as drive F:. Without a display it
# finds everything on the card from the command line and recovers it instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
demo=build/demo
bash tools/make-demo-card.sh "$demo" >/dev/null
card=$(cd "$demo" && pwd)/card.img
echo "Demo card: $card (what was put on it: $demo/manifest.tsv)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the wizard; the demo card is drive F:."
  BRINDLEWICK_DRIVES="F=$card" exec build/bin/brindlewick
fi

echo "There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the wizard"
echo "cannot open here. Finding and recovering the files from the command line:"
rm -rf "$demo/recovered"
build/bin/brindlewick-carve --recover "$demo/recovered" "$card"
echo "The recovered files are in $(cd "$demo/recovered" && pwd)"
