#!/usr/bin/env bash
# Remakes the README's screenshots: the wizard on the demo card, under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
bash tools/make-demo-card.sh build/demo >/dev/null
xvfb-run -a -s "-screen 0 1280x900x24" build/tools/screenshot-tour "$PWD/build/demo/card.img" docs/screenshots 2>/dev/null
ls docs/screenshots
