#!/usr/bin/env bash
# Recall, precision and byte-exact recovery on memory cards made of real media:
# photographs, pictures, sounds, music and videos taken from Debian packages,
# written to 512 MiB cards as a camera writes them (filled, 45 % deleted, new
# files written into the holes), on FAT32, FAT16, exFAT and ext4. Two disjoint
# sets of media make two sets of cards: "tuning" and "heldout". Each card is
# carved by brindlewick-carve (the standard check and the deep check, with recovery)
# and by PhotoRec over the whole card, and scored against the card's truth.
#
#   bench/real-media-bench.sh [SETS] [FILE_SYSTEMS]
#       SETS: "tuning heldout" (default); FILE_SYSTEMS: "fat32 fat16 exfat ext4" (default)
#
# Everything is kept under build/real-media/: the downloaded packages (debs/),
# what they unpack to (packages/), the pool of media (pool.tsv), the cards
# (cards/<set>-<fs>/card.img and truth.tsv) and the last run of each carver
# (runs/<set>-<fs>/<carver>/finds.tsv). A second run reuses the packages and the
# cards; delete build/real-media/cards to make the cards again.
#
# A third run of ours, with --deep --original-names, scores the file-system
# index: the deleted files whose start survives that come back under their
# original names, byte-exact, and the index's time against the deep scan's.
# BRINDLEWICK_CARVE=path/to/brindlewick-carve uses that build instead of
# building into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
sets=${1:-"tuning heldout"}
filesystems=${2:-"fat32 fat16 exfat ext4"}
bench_start=$(date +%s.%N)

carve=${BRINDLEWICK_CARVE:-build/bin/brindlewick-carve}
[ -n "${BRINDLEWICK_CARVE:-}" ] || bash tools/build.sh >/dev/null
carver="$(git log -1 --oneline)"
[ -z "$(git status --porcelain -- src)" ] || carver="$carver (with uncommitted changes in src/)"
bash tools/install-deps.sh testdisk python3 dosfstools mtools exfatprogs exfat-fuse e2fsprogs fuse3 \
  util-linux

# The packages the media come from (what each brings: see the list).
read -ra packages <<<"$(sed 's/#.*//' bench/real-media-packages.txt | tr '\n' ' ')"

root=build/real-media
mkdir -p "$root/cards" "$root/runs"
bash bench/fetch-packages.sh "$root" "${packages[@]}"
if [ ! -s "$root/pool.tsv" ] || [ bench/make_real_card.py -nt "$root/pool.tsv" ]; then
  python3 bench/make_real_card.py pool "$root/packages" "$root/pool.tsv"
fi
echo "Packages: $(du -sh "$root/debs" | cut -f1) downloaded ($(ls "$root/debs" | wc -l) packages)."
python3 bench/score_real.py pool "$root/pool.tsv"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

seed=1
for set in $sets; do
  for fs in $filesystems; do
    card="$root/cards/$set-$fs"
    if [ ! -s "$card/truth.tsv" ] || [ bench/make_real_card.py -nt "$card/truth.tsv" ] ||
       [ "$root/pool.tsv" -nt "$card/truth.tsv" ]; then
      rm -rf "$card"
      start=$(now)
      python3 bench/make_real_card.py card "$root/pool.tsv" "$set" "$fs" "$seed" "$card"
      echo "  made in $(elapsed "$start") s"
    fi
    seed=$((seed + 1))
  done
done

echo "Carver built from: $carver"
for set in $sets; do
  for fs in $filesystems; do
    card="$root/cards/$set-$fs"
    runs="$root/runs/$set-$fs"
    rm -rf "$runs"
    mkdir -p "$runs"
    cat "$card/card.img" >/dev/null   # every carver reads the card from the page cache
    for mode in standard deep; do
      out="$runs/$mode"
      flags="--$mode"
      start=$(now)
      status=0
      "$carve" $flags --size 2000 --json --recover "$out" "$card/card.img" \
        >"$runs/$mode.json" 2>"$runs/$mode.log" || status=$?
      t=$(elapsed "$start")
      [ "$status" -le 1 ] || { echo "brindlewick-carve $flags failed ($status): see $runs/$mode.log"; exit 1; }
      python3 bench/score_real.py score "$card/truth.tsv" "$root/packages" "ours-$mode" brindlewick \
        "$runs/$mode.json" "$out" "$t" "$runs"
      rm -rf "$out"
    done
    out="$runs/names"
    status=0
    "$carve" --deep --original-names --size 2000 --json --recover "$out" "$card/card.img" \
      >"$runs/names.json" 2>"$runs/names.log" || status=$?
    [ "$status" -le 1 ] || { echo "brindlewick-carve --original-names failed ($status): see $runs/names.log"; exit 1; }
    # The index and the deep scan once more from the disk: the card evicted
    # from the page cache first.
    python3 -c 'import os, sys; os.posix_fadvise(os.open(sys.argv[1], os.O_RDONLY), 0, 0, os.POSIX_FADV_DONTNEED)' \
      "$card/card.img"
    "$carve" --deep --json "$card/card.img" >/dev/null 2>"$runs/cold.log" || true
    cat "$card/card.img" >/dev/null
    python3 bench/score_real.py names "$card/truth.tsv" "$root/packages" "$runs/names.json" "$out" \
      "$runs/names.log" "$runs/cold.log" "$runs" "$fs"
    rm -rf "$out"
    bash bench/photorec-score.sh "$card/truth.tsv" "$root/packages" "$card/card.img" "$runs"
  done
done

for set in $sets; do
  python3 bench/score_real.py report "$set" "$root" $filesystems
done
echo
echo "Whole benchmark: $(elapsed "$bench_start") s"
