#!/usr/bin/env bash
# Scan and recovery speed, measured side by side in one run.
#
#   bench/scan-bench.sh [SIZE_MIB]     (default 1024)
#
# Builds a card image of random data with the demo card's files planted at
# random sectors, warms the page cache, then times (best of 3):
#   cat IMAGE > /dev/null                 against  brindlewick-carve --json IMAGE
#   brindlewick-carve --json IMAGE        against  the same scan in the wizard, offscreen
#   cp of the bytes recovered             against  the recovery of brindlewick-carve --recover
#   foremost -q and PhotoRec on the same image (installed here if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
bash tools/build.sh >/dev/null
bash tools/install-deps.sh foremost testdisk

work=build/bench-run
carve=build/bin/brindlewick-carve
image=$work/card.img
rm -rf "$work"
mkdir -p "$work"

echo "Making a ${size_mib} MiB image of random data with planted files..."
bash tools/make-demo-card.sh "$work/demo" >/dev/null
head -c "${size_mib}M" /dev/urandom >"$image"
sectors=$((size_mib * 2048))
planted=0
RANDOM=2026
for round in $(seq 1 12); do
  for file in "$work"/demo/files/*; do
    sector=$(((RANDOM * 32768 + RANDOM) % (sectors - 4096)))
    dd if="$file" of="$image" bs=512 seek="$sector" conv=notrunc status=none
    planted=$((planted + 1))
  done
done
echo "Planted $planted files."

cat "$image" >/dev/null
cat "$image" >/dev/null

now() { date +%s.%N; }
# best_of N COMMAND...: the shortest wall time of N runs, in seconds.
best_of() {
  local runs=$1 best="" start end t
  shift
  for _ in $(seq 1 "$runs"); do
    start=$(now)
    "$@"
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

run_cat() { cat "$image" >/dev/null; }
run_scan() { "$carve" --json "$image" >/dev/null 2>&1; }
run_recover() {
  rm -rf "$work/recovered"
  "$carve" --json --recover "$work/recovered" "$image" >/dev/null 2>&1
}
run_cp() {
  rm -rf "$work/copy"
  mkdir "$work/copy"
  cp "$image" "$work/copy/"
}
run_foremost() {
  rm -rf "$work/foremost"
  foremost -q -t all -i "$image" -o "$work/foremost" >/dev/null 2>&1
}
run_photorec() {
  rm -rf "$work"/photorec*
  (cd "$work" && photorec /log /d photorec /cmd card.img \
    partition_none,fileopt,everything,enable,search >/dev/null 2>&1)
}

t_cat=$(best_of 3 run_cat)
t_scan=$(best_of 3 run_scan)
finds=$("$carve" --json "$image" 2>/dev/null | wc -l)
t_wizard=$(build/bench/wizard-scan-bench "$image" 2>/dev/null)
t_recover=$(best_of 3 run_recover)
recovered_bytes=$(du -sb "$work/recovered" | cut -f1)
t_cp=$(best_of 3 run_cp)
image_bytes=$(stat -c %s "$image")
rm -rf "$work/copy"
# The recovery's own part, and cp's time for as many bytes.
t_recovery_part=$(awk -v a="$t_recover" -v b="$t_scan" 'BEGIN { printf "%.3f", a - b }')
t_cp_same=$(awk -v t="$t_cp" -v r="$recovered_bytes" -v i="$image_bytes" \
  'BEGIN { printf "%.3f", t * r / i }')
t_foremost=$(best_of 3 run_foremost)
t_photorec=$(best_of 3 run_photorec)

echo
echo "Image: ${size_mib} MiB, $finds finds, $((recovered_bytes / 1048576)) MiB recovered"
printf '%-40s %8s s\n' "cat IMAGE > /dev/null" "$t_cat"
printf '%-40s %8s s   %s x cat\n' "brindlewick-carve --json IMAGE" "$t_scan" "$(ratio "$t_scan" "$t_cat")"
printf '%-40s %8s s   %s x brindlewick-carve\n' "the same scan in the wizard (offscreen)" \
  "$t_wizard" "$(ratio "$t_wizard" "$t_scan")"
printf '%-40s %8s s\n' "cp, scaled to the bytes recovered" "$t_cp_same"
printf '%-40s %8s s   %s x cp\n' "brindlewick-carve recovery (part)" "$t_recovery_part" \
  "$(ratio "$t_recovery_part" "$t_cp_same")"
printf '%-40s %8s s   scan is %s x faster\n' "foremost -q -t all" "$t_foremost" \
  "$(ratio "$t_foremost" "$t_scan")"
printf '%-40s %8s s   scan is %s x faster\n' "photorec (everything)" "$t_photorec" \
  "$(ratio "$t_photorec" "$t_scan")"
rm -rf "$work/recovered" "$work/foremost" "$work"/photorec*
