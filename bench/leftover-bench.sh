#!/usr/bin/env bash
# Old directory entries on a quick-formatted card: a card of photos in camera
# folders (long names, some deleted), formatted again, then leftover-bench on
# it: paired scans without and with the file system read, the per-sector test
# alone, the entries found and the finds they name.
#
#   bench/leftover-bench.sh [fat32|exfat|ntfs] [SIZE_MIB] [PHOTOS]
#                           (default fat32 1024 300; exFAT and NTFS need root)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-fat32}
size_mib=${2:-1024}
photos=${3:-300}
cmake --build build --target leftover-bench >/dev/null

work=build/leftover-bench-run
image=$work/card.img
rm -rf "$work"
mkdir -p "$work/photos" "$work/mount"
export MTOOLS_SKIP_CHECK=1 TZ=UTC

for i in 1 2 3; do
  convert -size 1600x1200 "plasma:fractal" -seed "$i" -quality 92 "$work/photos/p$i.jpg"
done
truncate -s "${size_mib}M" "$image"

folder_of() { [ "$1" -gt $((photos / 2)) ] && echo 101CANON || echo 100CANON; }
name_of() {
  if [ $(($1 % 10)) -eq 0 ]; then printf "Holiday by the sea %04d.jpg" "$1"; else printf "IMG_%04d.JPG" "$1"; fi
}

if [ "$format" = fat32 ]; then
  make_fs() { mkfs.fat -F 32 -s 8 -n CARD "$image" >/dev/null; }
  make_fs
  mmd -i "$image" ::/DCIM ::/DCIM/100CANON ::/DCIM/101CANON
  for n in $(seq 1 "$photos"); do
    mcopy -i "$image" "$work/photos/p$((n % 3 + 1)).jpg" "::/DCIM/$(folder_of "$n")/$(name_of "$n")"
  done
  for n in $(seq 7 20 "$photos"); do
    mdel -i "$image" "::/DCIM/$(folder_of "$n")/$(name_of "$n")"
  done
else
  loop=$(losetup -f --show "$image")
  trap 'umount "$work/mount" 2>/dev/null || true; losetup -d "$loop"' EXIT
  if [ "$format" = exfat ]; then
    make_fs() { mkfs.exfat -c 32768 "$loop" >/dev/null; }
    mount_fs() { mount.exfat-fuse "$loop" "$work/mount"; }
  else
    make_fs() { mkntfs -Q -F -c 4096 "$loop" >/dev/null 2>&1; }
    mount_fs() { ntfs-3g "$loop" "$work/mount"; }
  fi
  make_fs
  mount_fs
  mkdir -p "$work/mount/DCIM/100CANON" "$work/mount/DCIM/101CANON"
  for n in $(seq 1 "$photos"); do
    cp "$work/photos/p$((n % 3 + 1)).jpg" "$work/mount/DCIM/$(folder_of "$n")/$(name_of "$n")"
  done
  for n in $(seq 7 20 "$photos"); do
    rm "$work/mount/DCIM/$(folder_of "$n")/$(name_of "$n")"
  done
  umount "$work/mount"
fi
make_fs
cat "$image" >/dev/null
echo "$format, ${size_mib} MiB, $photos photos written, every 20th deleted, then quick-formatted:"
build/bench/leftover-bench "$image" 5
