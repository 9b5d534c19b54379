#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a while on seeds made by our
# own tools; reports executions and crashes. A crash leaves its input in
# build-fuzz/crashes/.
#
#   tools/fuzz.sh [SECONDS_PER_TARGET]     (default 60)
#   FUZZ_RUNS=N tools/fuzz.sh               (N inputs each, always the same ones: for CI)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash tools/install-deps.sh clang libclang-rt-14-dev
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Quiet unless it fails: then what the compiler said.
if ! build_log=$(cmake --build build-fuzz 2>&1); then
  printf '%s\n' "$build_log" | grep -E -B2 -A6 'error|FAILED' | head -60 >&2
  echo "tools/fuzz.sh: the fuzzers did not build" >&2
  exit 1
fi

# Seeds: the demo card's files, and their first sectors.
[ -d build/demo/files ] || bash tools/make-demo-card.sh build/demo >/dev/null
corpus=build-fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{signatures,file_ends,avi_frame,raw_picture,thumbnail,exif_thumbnail,file_index,image_volumes,cluster_geometry,jpeg_entropy,leftover_entries,gap_search,rescue_map} \
  build-fuzz/crashes
for file in build/demo/files/*; do
  name=$(basename "$file")
  head -c 512 "$file" >"$corpus/signatures/$name"
  head -c 65536 "$file" >"$corpus/file_ends/$name"
  case "$name" in
    *.AVI)
      { printf '\x00'; head -c 65536 "$file"; } >"$corpus/avi_frame/$name"
      { printf '\x02'; head -c 65536 "$file"; } >"$corpus/avi_frame/find-$name"
      ;;
    *.MOV) { printf '\x03'; cat "$file"; } >"$corpus/avi_frame/$name" ;;
    *.JPG)
      { printf '\x00'; head -c 65536 "$file"; } >"$corpus/thumbnail/$name"
      { printf '\x05'; head -c 67584 "$file"; } >"$corpus/thumbnail/exif-$name"
      head -c 67584 "$file" >"$corpus/exif_thumbnail/$name"
      head -c 1048576 "$file" >"$corpus/jpeg_entropy/$name"
      ;;
    *.PNG) { printf '\x01'; cat "$file"; } >"$corpus/thumbnail/$name" ;;
    *.TIF) { printf '\x02'; cat "$file"; } >"$corpus/thumbnail/$name" ;;
    *.GIF) { printf '\x03'; cat "$file"; } >"$corpus/thumbnail/$name" ;;
    *.BMP) { printf '\x04'; head -c 65536 "$file"; } >"$corpus/thumbnail/$name" ;;
  esac
  # The files the structure checks follow, whole and cut after 8 KiB, where
  # the search for the rest begins.
  case "$name" in
    *.PNG | *.MP3 | *.AVI | *.WAV | *.MOV)
      head -c 262144 "$file" >"$corpus/gap_search/$name"
      { head -c 8192 "$file"; head -c 16384 /dev/zero; head -c 139264 "$file" | tail -c +8193; } \
        >"$corpus/gap_search/split-$name"
      ;;
  esac
done
# Real cameras' Exif blocks, and damaged ones (goexif's samples), as JPEG heads.
for file in /usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/{samples,corrupt}/*.jpg; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  cp "$file" "$corpus/exif_thumbnail/$name"
  { printf '\x05'; cat "$file"; } >"$corpus/thumbnail/exif-$name"
done
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 \
  "build-fuzz/clip.mp4"
# Restart markers after every row of MCUs.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=96x64 -frames 1 -threads 4 -slices 4 \
  -thread_type slice "$corpus/jpeg_entropy/restarts.jpg"
{ printf '\x01'; cat build-fuzz/clip.mp4; } >"$corpus/avi_frame/clip.mp4"
{ printf '\x03'; cat build-fuzz/clip.mp4; } >"$corpus/avi_frame/find-clip.mp4"
printf 'FUJIFILMCCD-RAW 0201FF383501' >"$corpus/raw_picture/raf"
printf 'II\x1a\x00\x00\x00HEAPCCDR' >"$corpus/raw_picture/crw"
cp build/demo/files/SCAN_MM.TIF "$corpus/raw_picture/tiff"
# Small file systems with a live and a deleted file, for the file-system index.
fat=$corpus/file_index/fat12
truncate -s 256K "$fat"
mkfs.fat -F 12 "$fat" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$fat" build/demo/files/IMG_0004.JPG ::/KEEP.JPG
mcopy -i "$fat" tools/fuzz.sh ::/GONE.TXT
mdel -i "$fat" ::/GONE.TXT
truncate -s 4M "$corpus/file_index/exfat"
mkfs.exfat "$corpus/file_index/exfat" >/dev/null 2>&1 || rm -f "$corpus/file_index/exfat"
# The same, their old folders read sector by sector: FAT12 (placed by its
# "." entries), exFAT with one-sector clusters.
{ printf '\x03\xff'; cat "$fat"; } >"$corpus/leftover_entries/fat12"
[ -f "$corpus/file_index/exfat" ] &&
  { printf '\x01\xff'; cat "$corpus/file_index/exfat"; } >"$corpus/leftover_entries/exfat"
# ext4 of 1 KiB blocks and 128-byte inodes: inodes, extents and a folder block.
rm -rf build-fuzz/ext4-tree
mkdir -p build-fuzz/ext4-tree/DCIM
cp build/demo/files/IMG_0004.JPG build-fuzz/ext4-tree/DCIM/
truncate -s 512K build-fuzz/ext4.img
mkfs.ext4 -q -F -b 1024 -I 128 -O ^has_journal -d build-fuzz/ext4-tree build-fuzz/ext4.img
{ printf '\x03\xff'; cat build-fuzz/ext4.img; } >"$corpus/leftover_entries/ext4"

# Partition tables, boot sectors and superblocks for the cluster geometry: an
# MBR card, a GPT disk, and the index's file systems on their own.
geometry=$corpus/cluster_geometry
truncate -s 1M "$geometry/mbr-fat12" "$geometry/gpt-ext2"
echo 'start=64, type=6' | sfdisk -q "$geometry/mbr-fat12" >/dev/null
mkfs.fat -F 12 --offset 64 "$geometry/mbr-fat12" >/dev/null 2>&1
sgdisk -n 1:40:0 "$geometry/gpt-ext2" >/dev/null
mkfs.ext2 -q -F -b 1024 -E offset=20480 "$geometry/gpt-ext2" 900K
cp "$corpus"/file_index/* "$geometry/"

# A 256 KiB card in each container, led by the byte that picks its reader.
images=build-fuzz/images
rm -rf "$images"
mkdir -p "$images"
head -c 256K build/demo/card.img >"$images/card.raw"
ewfacquire -u -q -c fast -t "$images/card" "$images/card.raw" >/dev/null
affconvert -q -s16k -o "$images/card.aff" "$images/card.raw" >/dev/null 2>&1
qemu-img convert -f raw -O vmdk "$images/card.raw" "$images/card.vmdk"
qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$images/card.raw" "$images/card.vhd"
qemu-img convert -f raw -O vhdx -o block_size=1M,log_size=1M "$images/card.raw" "$images/card.vhdx"
for pick in 0:E01 1:aff 2:vmdk 3:vhd 4:vhdx; do
  { printf "\\x0${pick%%:*}"; cat "$images/card.${pick#*:}"; } >"$corpus/image_volumes/${pick#*:}"
done

# Maps of drive copies, each after the 8 bytes of its drive's size (12 MiB).
for map in "0x0 ?\n0x0 0x600000 +\n0x600000 0x200 -\n0x600200 0x5FFE00 *\n" \
  "# Mapfile\n0x00100000     /               2\n#  pos size status\n0x0 0x100000 +\n"; do
  { printf '\x00\x00\xC0\x00\x00\x00\x00\x00'; printf "$map"; } \
    >"$corpus/rescue_map/$(printf '%s' "$map" | md5sum | cut -c1-8)"
done

status=0
printf '%-14s %12s %8s\n' target executions crashes
for target in signatures file_ends avi_frame raw_picture thumbnail exif_thumbnail file_index image_volumes \
  cluster_geometry jpeg_entropy leftover_entries gap_search rescue_map; do
  log=build-fuzz/$target.log
  set +e
  if [ -n "${FUZZ_RUNS:-}" ]; then
    budget=(-runs="$FUZZ_RUNS" -seed=1)
  else
    budget=(-max_total_time="$seconds")
  fi
  limits=(-max_len=1048576 -rss_limit_mb=2048)
  # An image container holds a few MiB of tables and blocks even for a small
  # card; libewf sizes a chunk's buffer by what a damaged table says (up to
  # 4 GiB) and fills only what the file holds.
  [ "$target" = image_volumes ] && limits=(-max_len=10485760 -rss_limit_mb=2048 -malloc_limit_mb=4200)
  build-fuzz/fuzz_$target "${budget[@]}" "${limits[@]}" -timeout=10 \
    -artifact_prefix=build-fuzz/crashes/$target- "$corpus/$target" >"$log" 2>&1
  result=$?
  set -e
  runs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo "?")
  crashes=$([ $result -eq 0 ] && echo 0 || echo 1)
  [ $result -eq 0 ] || status=1
  printf '%-14s %12s %8s\n' "$target" "$runs" "$crashes"
done
exit $status
