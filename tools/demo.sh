#!/usr/bin/env bash
# The main job: makes a demo camera card with deleted photos, music and video,
# finds everything on it, and recovers the finds into a folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
demo=build/demo
bash tools/make-demo-card.sh "$demo" >/dev/null
echo "Demo card: $demo/card.img (what was put on it: $demo/manifest.tsv)"
rm -rf "$demo/recovered"
build/bin/brindlewick-carve --recover "$demo/recovered" "$demo/card.img"
echo "The recovered files are in $(cd "$demo/recovered" && pwd)"
