#!/usr/bin/env bash
# What the deep check costs, as paired ratios of whole runs from the page cache.
#
#   bench/deep-cost-bench.sh [BASE_COMMIT] [RUNS]    (default adb1a8e, 7)
#
# Runs each pair A, B, A, B ... and prints the median of the ratios A/B pair
# by pair, of wall time and of CPU time (user + system; on a busy machine the
# CPU ratio is the one to read):
#   the deep scan of the held-out FAT32 card        against  BASE_COMMIT's deep scan
#   the deep scan of the formatted 2 GiB SD card    against  BASE_COMMIT's deep scan
#   the standard scan of a 1 GiB random image       against  cat of it
#   the standard and the deep scan of the card      against  cat of it
# and whether --json of both scans is the same as BASE_COMMIT's (where the
# base already had the same output format, a difference is a change of result).
# The cards are those bench/real-media-bench.sh and
# bench/formatted-card-bench.sh make; a missing one is left out. BASE_COMMIT is
# built once into build/deep-cost-base/. BRINDLEWICK_CARVE=path/to/brindlewick-carve
# uses that build instead of building into build/, BRINDLEWICK_BASE_CARVE that
# one as the base's.
set -euo pipefail
cd "$(dirname "$0")/.."
base_commit=${1:-adb1a8e}
runs=${2:-7}
bash tools/install-deps.sh time
carve=${BRINDLEWICK_CARVE:-$PWD/build/bin/brindlewick-carve}
[ -n "${BRINDLEWICK_CARVE:-}" ] || bash tools/build.sh >/dev/null

work=build/deep-cost-bench
base=build/deep-cost-base
mkdir -p "$work"
base_id=$(git rev-parse "$base_commit")
base_carve=${BRINDLEWICK_BASE_CARVE:-$PWD/$base/build/bin/brindlewick-carve}
if [ -z "${BRINDLEWICK_BASE_CARVE:-}" ] && { [ ! -x "$base/build/bin/brindlewick-carve" ] || [ "$(cat "$base/commit" 2>/dev/null)" != "$base_id" ]; }; then
  echo "Building $base_commit into $base..."
  rm -rf "$base"
  mkdir -p "$base"
  git archive "$base_id" | tar -x -C "$base"
  cmake -S "$base" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$base/build" --target brindlewick-carve >/dev/null
  echo "$base_id" >"$base/commit"
fi

random=$work/random-1g.img
[ -s "$random" ] || head -c 1G /dev/urandom >"$random"
held_out=build/real-media/cards/heldout-fat32/card.img
formatted=build/real-media/formatted/sd-fat32/card.img

# seconds COMMAND...: "wall cpu" of one run, its output thrown away.
seconds() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time"
}
# paired NAME "COMMAND A" "COMMAND B": the median ratios A/B over the runs.
paired() {
  local name=$1 a=$2 b=$3 wall=() cpu=() ta tb
  read -ra ca <<<"$a"
  read -ra cb <<<"$b"
  seconds "${ca[@]}" >/dev/null  # warm-up
  seconds "${cb[@]}" >/dev/null
  for _ in $(seq 1 "$runs"); do
    ta=$(seconds "${ca[@]}")
    tb=$(seconds "${cb[@]}")
    wall+=("$(awk -v x="${ta% *}" -v y="${tb% *}" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
    cpu+=("$(awk -v x="${ta#* }" -v y="${tb#* }" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '%-58s wall %5.2fx  cpu %5.2fx\n' "$name" "$(median "${wall[@]}")" "$(median "${cpu[@]}")"
}
same_output() {
  local image=$1 mode
  for mode in deep standard; do
    "$carve" --"$mode" --json "$image" >"$work/now.json" 2>/dev/null || true
    "$base_carve" --"$mode" --json "$image" >"$work/base.json" 2>/dev/null || true
    if cmp -s "$work/now.json" "$work/base.json"; then
      echo "  --$mode --json of $(basename "$(dirname "$image")"): the same as $base_commit's"
    else
      echo "  --$mode --json of $(basename "$(dirname "$image")"): differs from $base_commit's"
    fi
  done
}

echo "Paired runs ($runs each), from the page cache; this build against the other command:"
cat "$random" >/dev/null
paired "standard scan, 1 GiB random image / cat" "$carve --standard --json $random" "cat $random"
for image in "$held_out" "$formatted"; do
  if [ ! -s "$image" ]; then
    echo "  (no $image: made by the real-media and formatted-card benches)"
    continue
  fi
  cat "$image" >/dev/null
  label=$(basename "$(dirname "$image")")
  paired "deep scan, $label / $base_commit" "$carve --json $image" "$base_carve --json $image"
  if [ "$image" = "$held_out" ]; then
    paired "standard scan, $label / cat" "$carve --standard --json $image" "cat $image"
    paired "deep scan, $label / cat" "$carve --json $image" "cat $image"
  fi
  same_output "$image"
done
