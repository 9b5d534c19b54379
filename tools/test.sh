#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build, once more built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_SANITIZE=ON >/dev/null
cmake --build build-sanitize
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

# A short, repeatable run of every fuzzer; tools/fuzz.sh runs them longer.
FUZZ_RUNS=3000 bash tools/fuzz.sh
