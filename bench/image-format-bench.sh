#!/usr/bin/env bash
# A card scanned from its raw image and from an EnCase (E01) image of it, side
# by side in one run: the finds must be the same, with and without the deep
# check; the times give the cost of reading through libewf. Then the same card
# as VMDK, VHD, VHDX and AFF images (qemu-img, affconvert), standard scan only.
#
#   bench/image-format-bench.sh [CARD_IMAGE]
#
# CARD_IMAGE defaults to the real-media FAT32 card of bench/real-media-bench.sh
# when it has been made, else a 256 MiB card of random data with the demo
# card's files planted. BUILD_DIR (default build) holds the brindlewick-carve
# to measure. The E01 is made with ewfacquire (Debian's ewf-tools), compressed
# "fast" as an examiner would acquire a card.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
carve=$build/bin/brindlewick-carve
[ -x "$carve" ] || { echo "no $carve: build it first (BUILD_DIR=...)" >&2; exit 1; }
command -v ewfacquire >/dev/null || bash tools/install-deps.sh

work=$build/image-format-bench
rm -rf "$work"
mkdir -p "$work"
card=${1:-build/real-media/cards/tuning-fat32/card.img}
if [ ! -s "$card" ]; then
  echo "Making a 256 MiB card of random data with planted files..."
  card=$work/card.img
  bash tools/make-demo-card.sh "$work/demo" >/dev/null
  head -c 256M /dev/urandom >"$card"
  RANDOM=2026
  for round in $(seq 1 8); do
    for file in "$work"/demo/files/*; do
      dd if="$file" of="$card" bs=512 seek=$(((RANDOM * 32768 + RANDOM) % 500000)) \
        conv=notrunc status=none
    done
  done
fi

now() { date +%s.%N; }
start=$(now)
ewfacquire -u -q -c fast -t "$work/card" "$card" >/dev/null
acquired=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
bytes=$(stat -c %s "$card")
echo "Card: $card, $((bytes >> 20)) MiB; E01: $(du -ch "$work"/card.E?? | tail -1 | cut -f1)" \
  "in $(ls "$work"/card.E?? | wc -l) segment(s), made in $acquired s"

cat "$card" "$work"/card.E?? >/dev/null  # both from the page cache

# scan IMAGE MODE OUT: one scan of every type, its finds into OUT; prints the wall time.
scan() {
  local start end
  start=$(now)
  if [ "$2" = deep ]; then "$carve" --json --deep "$1" >"$3" 2>/dev/null; else "$carve" --json "$1" >"$3" 2>/dev/null; fi
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

printf "%-9s %10s %10s %12s %12s %7s %s\n" mode "raw s" "E01 s" "raw MB/s" "E01 MB/s" ratio finds
for mode in standard deep; do
  raw="" e01=""
  for round in 1 2 3; do  # alternated, so that both meet the same machine
    raw=$(min "$raw" "$(scan "$card" $mode "$work/raw-$mode.json")")
    e01=$(min "$e01" "$(scan "$work/card.E01" $mode "$work/e01-$mode.json")")
  done
  if cmp -s "$work/raw-$mode.json" "$work/e01-$mode.json"; then
    same="the same $(wc -l <"$work/raw-$mode.json")"
  else
    same="DIFFERENT: raw $(wc -l <"$work/raw-$mode.json"), E01 $(wc -l <"$work/e01-$mode.json")"
  fi
  awk -v m=$mode -v r="$raw" -v e="$e01" -v b="$bytes" -v s="$same" 'BEGIN {
    printf "%-9s %10.2f %10.2f %12.1f %12.1f %7.2f %s\n", m, r, e, b / r / 1e6, b / e / 1e6, e / r, s }'
done
echo "ratio: the E01 scan's time over the raw image's (best of 3 each, page cache warm)"

# The other containers, read through The Sleuth Kit, without the deep check.
cp "$card" "$work/card.raw"  # affconvert takes no .img
containers=()
if command -v qemu-img >/dev/null; then
  qemu-img convert -f raw -O vmdk "$card" "$work/card.vmdk" && containers+=(vmdk)
  qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$card" "$work/card.vhd" &&
    containers+=(vhd)
  qemu-img convert -f raw -O vhdx "$card" "$work/card.vhdx" && containers+=(vhdx)
fi
if command -v affconvert >/dev/null; then
  affconvert -o "$work/card.aff" "$work/card.raw" >/dev/null 2>&1 && containers+=(aff)
fi
printf "%-9s %10s %10s %12s %12s %7s %s\n" format "raw s" "image s" "raw MB/s" "image MB/s" ratio finds
for format in "${containers[@]}"; do
  image=$work/card.$format
  cat "$image" >/dev/null
  raw="" took=""
  for round in 1 2 3; do
    raw=$(min "$raw" "$(scan "$card" standard "$work/raw.json")")
    took=$(min "$took" "$(scan "$image" standard "$work/$format.json")")
  done
  same=$(cmp -s "$work/raw.json" "$work/$format.json" && echo "the same" || echo DIFFERENT)
  awk -v m=$format -v r="$raw" -v e="$took" -v b="$bytes" -v s="$same" 'BEGIN {
    printf "%-9s %10.2f %10.2f %12.1f %12.1f %7.2f %s\n", m, r, e, b / r / 1e6, b / e / 1e6, e / r, s }'
done
