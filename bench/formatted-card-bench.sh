#!/usr/bin/env bash
# Camera cards used as people use them, then quick-formatted, and deleted
# photographs cut in two: what comes back, ours beside PhotoRec's.
#
#   bench/formatted-card-bench.sh [CARDS]
#       CARDS (default all): two-piece sd-fat32 sdxc-exfat sdxc-exfat-erased usb-ntfs gpt-ext4
#
# The cards (bench/make_formatted_card.py says how each is made): a FAT32 card
# whose deleted photographs are each in two pieces with a free or a taken gap
# between them; an SD card (MBR, FAT32, 32 KiB clusters), an SDXC card (MBR,
# exFAT, 128 KiB clusters), a USB stick (MBR, NTFS) and a GPT disk (ext4),
# each filled by a camera's shoot-delete-shoot cycles with real photographs of
# 1.5 to 9 MB (the wallpaper packages' photographs, those with Exif among them)
# and MP4 clips, then quick-formatted; and the SDXC card with every file
# deleted instead. Each card is carved by brindlewick-carve --deep with recovery
# (and once more with --original-names) and by PhotoRec over the whole card.
#
# Kept under build/real-media/: the packages (shared with real-media-bench.sh;
# the camera's other packages under camera/), the clips (camera/clips/, made
# with ffmpeg, seeded), the cards (formatted/<card>/: card.img, truth.tsv,
# layout.json) and the last run (formatted-runs/<card>/). A second run reuses the
# cards; delete build/real-media/formatted to make them again. SEED (default 1)
# seeds every card. BRINDLEWICK_CARVE=path/to/brindlewick-carve uses that build
# instead of building brindlewick-carve into build/. PHOTOREC=reuse keeps
# PhotoRec's figures of the last run where there are some (it takes minutes a card).
set -euo pipefail
cd "$(dirname "$0")/.."
cards=${1:-"two-piece sd-fat32 sdxc-exfat sdxc-exfat-erased usb-ntfs gpt-ext4"}
seed=${SEED:-1}
bench_start=$(date +%s.%N)

carve=${BRINDLEWICK_CARVE:-build/bin/brindlewick-carve}
[ -n "${BRINDLEWICK_CARVE:-}" ] || cmake --build build --target brindlewick-carve >/dev/null
carver="$(git log -1 --oneline)"
[ -z "$(git status --porcelain -- src)" ] || carver="$carver (with uncommitted changes in src/)"
bash tools/install-deps.sh testdisk python3 dosfstools mtools exfatprogs exfat-fuse e2fsprogs fuse3 \
  util-linux fdisk ntfs-3g ffmpeg

root=build/real-media
read -ra packages <<<"$(sed 's/#.*//' bench/real-media-packages.txt | tr '\n' ' ')"
bash bench/fetch-packages.sh "$root" "${packages[@]}"
# Photographs without Exif, as large as a camera's: the wallpapers with Exif
# among the packages above are too few.
bash bench/fetch-packages.sh "$root/camera" lomiri-wallpapers-16.04 plasma-workspace-wallpapers
if [ ! -s "$root/pool.tsv" ] || [ bench/make_real_card.py -nt "$root/pool.tsv" ]; then
  python3 bench/make_real_card.py pool "$root/packages" "$root/pool.tsv"
fi

# A camera's clips: H.264 and AAC in MP4, the index (moov) after the data, one
# encoding thread so that the same bytes come out every time.
clips="$root/camera/clips"
mkdir -p "$clips"
i=0
for seconds in 4 6 8 10 12 16; do
  i=$((i + 1))
  clip="$clips/clip$i-${seconds}s.mp4"
  [ -s "$clip" ] && continue
  ffmpeg -hide_banner -loglevel error -y -filter_threads 1 \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=$((220 * i)):duration=$seconds" \
    -vf "noise=alls=30:allf=t+u:all_seed=$i" -c:v libx264 -preset veryfast -b:v 12M -maxrate 12M \
    -bufsize 24M -threads 1 -c:a aac -b:a 128k -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
    -map_metadata -1 "$clip.part"
  mv "$clip.part" "$clip"
done
media="$root/camera-media.tsv"
if [ ! -s "$media" ] || [ bench/make_formatted_card.py -nt "$media" ]; then
  python3 bench/make_formatted_card.py media "$media" "$root/packages" "$root/camera/packages" "$clips"
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

for card in $cards; do
  dir="$root/formatted/$card"
  if [ ! -s "$dir/truth.tsv" ] || [ bench/make_formatted_card.py -nt "$dir/truth.tsv" ] ||
     [ "$media" -nt "$dir/truth.tsv" ]; then
    rm -rf "$dir"
    start=$(now)
    echo "Making $card"
    if [ "$card" = two-piece ]; then
      python3 bench/make_formatted_card.py two-piece "$root/pool.tsv" "$seed" "$dir"
    else
      python3 bench/make_formatted_card.py card "$media" "$card" "$seed" "$dir"
    fi
    echo "  made in $(elapsed "$start") s"
  fi
done

fs_of() {
  case $1 in
    two-piece | sd-fat32*) echo fat32 ;;
    sdxc-exfat*) echo exfat ;;
    usb-ntfs*) echo ntfs ;;
    *) echo ext4 ;;
  esac
}

echo "Carver built from: $carver"
for card in $cards; do
  dir="$root/formatted/$card"
  runs="$root/formatted-runs/$card"
  if [ "${PHOTOREC:-}" = reuse ] && [ -f "$runs/photorec.json" ]; then
    find "$runs" -mindepth 1 -maxdepth 1 ! -name 'photorec.*' -exec rm -rf {} +
  else
    rm -rf "$runs"
  fi
  mkdir -p "$runs"
  cat "$dir/card.img" >/dev/null   # every carver reads the card from the page cache
  out="$runs/deep"
  start=$(now)
  status=0
  "$carve" --deep --size 2000 --json --recover "$out" "$dir/card.img" >"$runs/deep.json" 2>"$runs/deep.log" ||
    status=$?
  t=$(elapsed "$start")
  [ "$status" -le 1 ] || { echo "brindlewick-carve --deep failed ($status): see $runs/deep.log"; exit 1; }
  python3 bench/score_real.py score "$dir/truth.tsv" "$root" ours-deep brindlewick "$runs/deep.json" "$out" \
    "$t" "$runs"
  rm -rf "$out"
  out="$runs/names"
  status=0
  "$carve" --deep --original-names --size 2000 --json --recover "$out" "$dir/card.img" \
    >"$runs/names.json" 2>"$runs/names.log" || status=$?
  [ "$status" -le 1 ] || { echo "brindlewick-carve --original-names failed ($status): see $runs/names.log"; exit 1; }
  python3 bench/score_real.py names "$dir/truth.tsv" "$root" "$runs/names.json" "$out" "$runs/names.log" \
    "$runs/names.log" "$runs" "$(fs_of "$card")"
  rm -rf "$out"
  [ "${PHOTOREC:-}" = reuse ] && [ -f "$runs/photorec.json" ] ||
    bash bench/photorec-score.sh "$dir/truth.tsv" "$root" "$dir/card.img" "$runs"
done

python3 bench/score_formatted.py report "$root" $cards
echo
echo "Whole benchmark: $(elapsed "$bench_start") s"
