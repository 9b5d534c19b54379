#!/usr/bin/env bash
# Installs what is missing, builds with every warning an error, and runs every
# test; then once more built with AddressSanitizer and UndefinedBehaviorSanitizer
# the tests where they find most (the core's, the command line's and the
# windows' tests that run threads), and a short run of each fuzzer. Each phase
# says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  printf '== %s: %dm%02ds\n' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
}

phase build env BRINDLEWICK_WERROR=ON bash tools/build.sh
phase tests ctest --test-dir build --output-on-failure -j "$(nproc)"

sanitize_build() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEWICK_SANITIZE=ON \
    >/dev/null
  cmake --build build-sanitize --target CoreTests CliTests GuiTests
}
phase sanitizer-build sanitize_build
# Qt Multimedia's GStreamer pipeline has hung once in a window test of this
# build under load (alone it passes in a second): a test function that hangs
# fails after a minute, and a failed test runs once more, so that the run is
# red when a test fails twice.
phase sanitizer-tests env UBSAN_OPTIONS=print_stacktrace=1 QTEST_FUNCTION_TIMEOUT=60000 \
  ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -L '^(core|cli|threads)$' \
  --repeat until-pass:2

# A short, repeatable run of every fuzzer; tools/fuzz.sh runs them longer.
phase fuzz env FUZZ_RUNS=3000 bash tools/fuzz.sh
