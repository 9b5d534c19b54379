#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/.
# BRINDLEWICK_WERROR=ON makes every warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLEWICK_WERROR="${BRINDLEWICK_WERROR:-OFF}" >/dev/null
cmake --build build
