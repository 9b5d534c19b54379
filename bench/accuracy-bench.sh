#!/usr/bin/env bash
# How many of the files planted on a card are found, how many finds are false,
# and how many recovered files are exact copies: for the standard check, the deep
# check, PhotoRec and foremost, on the same FAT32 card image.
#
#   bench/accuracy-bench.sh [FILES_PER_TYPE] [SIZE_MIB]     (default 20 and 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
per_type=${1:-20}
size_mib=${2:-1024}
bash tools/build.sh >/dev/null
bash tools/install-deps.sh foremost testdisk python3

work=build/accuracy
rm -rf "$work"
mkdir -p "$work"
echo "Making the card: $per_type files of each of the 17 types on ${size_mib} MiB..."
python3 bench/make_accuracy_card.py "$work" "$per_type" "$size_mib" >/dev/null
echo "$(wc -l <"$work/truth.tsv") files planted, $(grep -c deleted "$work/truth.tsv") of them deleted."
cat "$work/card.img" >/dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

for mode in standard deep; do
  out="$work/$mode"
  # Both at the default size: the deep check copies a file to its real end
  # whatever the size; without it every find is the size long.
  flags="--$mode --size 2000"
  start=$(now)
  build/bin/brindlewick-carve $flags --json --recover "$out" "$work/card.img" \
    >"$work/$mode.json" 2>/dev/null
  t=$(elapsed "$start")
  mv "$work/$mode.json" "$out/finds.json"
  python3 bench/score_accuracy.py "$work/truth.tsv" "$work/files" brindlewick "$out" "$t" |
    sed "s/^brindlewick/brindlewick-carve ($mode, with recovery)/"
done
start=$(now)
build/bin/brindlewick-carve --deep --json "$work/card.img" >/dev/null 2>&1
echo "brindlewick-carve (deep), scan only: $(elapsed "$start") s"

start=$(now)
(cd "$work" && photorec /log /d photorec /cmd card.img partition_none,fileopt,everything,enable,search \
  >/dev/null 2>&1)
t=$(elapsed "$start")
python3 bench/score_accuracy.py "$work/truth.tsv" "$work/files" photorec "$work/photorec.1" "$t"

start=$(now)
foremost -q -t all -i "$work/card.img" -o "$work/foremost" >/dev/null 2>&1
t=$(elapsed "$start")
python3 bench/score_accuracy.py "$work/truth.tsv" "$work/files" foremost "$work/foremost" "$t"
