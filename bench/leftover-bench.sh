#!/usr/bin/env bash
# Old directory entries on a quick-formatted card: a FAT32 card of photos in
# camera folders (long names, some deleted), formatted again, then
# leftover-bench on it: paired scans without and with the file system read,
# the per-sector test alone, the entries found and the finds they name.
#
#   bench/leftover-bench.sh [SIZE_MIB] [PHOTOS]     (default 1024, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
photos=${2:-300}
cmake --build build --target leftover-bench >/dev/null

work=build/leftover-bench-run
image=$work/card.img
rm -rf "$work"
mkdir -p "$work/photos"
export MTOOLS_SKIP_CHECK=1 TZ=UTC

for i in 1 2 3; do
  convert -size 1600x1200 "plasma:fractal" -seed "$i" -quality 92 "$work/photos/p$i.jpg"
done
truncate -s "${size_mib}M" "$image"
mkfs.fat -F 32 -s 8 -n CARD "$image" >/dev/null
mmd -i "$image" ::/DCIM ::/DCIM/100CANON ::/DCIM/101CANON
for n in $(seq 1 "$photos"); do
  folder=100CANON
  [ "$n" -gt $((photos / 2)) ] && folder=101CANON
  name=$(printf "IMG_%04d.JPG" "$n")
  [ $((n % 10)) -eq 0 ] && name=$(printf "Holiday by the sea %04d.jpg" "$n")
  mcopy -i "$image" "$work/photos/p$((n % 3 + 1)).jpg" "::/DCIM/$folder/$name"
done
for n in $(seq 7 20 "$photos"); do
  folder=100CANON
  [ "$n" -gt $((photos / 2)) ] && folder=101CANON
  mdel -i "$image" "::/DCIM/$folder/$(printf "IMG_%04d.JPG" "$n")" 2>/dev/null || true
done
mkfs.fat -F 32 -s 8 -n CARD "$image" >/dev/null
cat "$image" >/dev/null
echo "FAT32, ${size_mib} MiB, $photos photos written, every 20th deleted, then quick-formatted:"
build/bench/leftover-bench "$image" 5
