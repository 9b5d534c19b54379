#!/usr/bin/env bash
# The recovery of many small finds from an EnCase image split into many
# segment files: what the copy costs beyond the scan, and how often the
# segment files are opened (each open of the image opens every segment).
#
#   bench/recovery-bench.sh [FINDS] [SEGMENT_BYTES]
#
# FINDS (default 1000) small JPEGs, one every 32 KiB, on a card of random
# bytes; the E01 is made uncompressed with ewfacquire in segments of
# SEGMENT_BYTES (default 1 MiB, the smallest ewfacquire makes). BUILD_DIR
# (default build) holds the brindlewick-carve to measure; CARVE names another
# binary to compare with. Prints the scan alone, the scan with --recover, and
# the segment opens of each (strace), page cache warm.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
carve=${CARVE:-$build/bin/brindlewick-carve}
[ -x "$carve" ] || { echo "no $carve: build it first (BUILD_DIR=...)" >&2; exit 1; }
command -v ewfacquire >/dev/null || bash tools/install-deps.sh
command -v strace >/dev/null || { echo "strace is needed to count the opens" >&2; exit 1; }
finds=${1:-1000}
segment=${2:-1048576}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=96x64 -frames:v 1 "$work/one.jpg"
jpeg_bytes=$(stat -c %s "$work/one.jpg")
[ "$jpeg_bytes" -lt 32768 ] || { echo "the JPEG is larger than its slot" >&2; exit 1; }
card=$work/card.img
head -c $(((finds + 16) * 32768)) /dev/urandom >"$card"
for i in $(seq 0 $((finds - 1))); do
  dd if="$work/one.jpg" of="$card" bs=32768 seek=$((i + 8)) conv=notrunc status=none
done
ewfacquire -u -q -c none -S "$segment" -t "$work/card" "$card" >/dev/null
segments=$(find "$work" -name "card.E*" | wc -l)
echo "Card: $((($(stat -c %s "$card")) >> 20)) MiB, $finds JPEGs of $jpeg_bytes bytes;" \
  "E01 in $segments segment files of $segment bytes"
cat "$card" "$work"/card.E* >/dev/null

now() { date +%s.%N; }
# run OUT [--recover DIR]: the wall time of a JPG scan of the E01, best of three.
run() {
  local best="" start took
  for _ in 1 2 3; do
    rm -rf "$work/out"
    start=$(now)
    "$carve" --types JPG "$@" "$work/card.E01" >/dev/null 2>"$work/stderr"
    took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v a="$best" -v b="$took" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
# opens [--recover DIR]: how often the segment files are opened.
opens() {
  rm -rf "$work/out"
  strace -f -qq -e trace=openat -o "$work/trace" "$carve" --types JPG "$@" "$work/card.E01" \
    >/dev/null 2>&1
  grep -c "card\.E[0-9A-Z][0-9A-Z]\"" "$work/trace" || true
}

scan=$(run)
scan_opens=$(opens)
recover=$(run --recover "$work/out")
grep -q "^Recovered $finds files" "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
recover_opens=$(opens --recover "$work/out")
printf "%-22s %10s %16s\n" "" "wall s" "segment opens"
printf "%-22s %10s %16s\n" "scan" "$scan" "$scan_opens"
printf "%-22s %10s %16s\n" "scan and --recover" "$recover" "$recover_opens"
awk -v a="$scan" -v b="$recover" -v o="$scan_opens" -v p="$recover_opens" -v n="$finds" 'BEGIN {
  printf "%-22s %10.3f %16d\n", "the recovery alone", b - a, p - o
  printf "per find: %.2f ms, %.2f segment opens\n", (b - a) * 1000 / n, (p - o) / n }'
