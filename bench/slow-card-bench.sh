#!/usr/bin/env bash
# A card behind a slow reader: how long each job takes and how many times it
# reads the card, against reading it once with dd.
#
#   bench/slow-card-bench.sh [IMAGE] [MB_PER_SECOND]
#       IMAGE (default: the held-out real-media FAT32 card) is attached
#       read-only to a loop device whose reads are throttled to
#       MB_PER_SECOND (default 40, a USB card reader) by the block I/O
#       controller; the page cache is dropped before every job.
#       MEMORY=256M also caps the jobs' memory, page cache included, as
#       a card larger than the machine's memory would (cgroup v1 only).
#
# Needs root, loop devices and cgroup blkio throttling (v1 or v2 io.max).
# Prints, for each job: seconds, ratio to dd, and the card's bytes read from
# the device over the card's size (1.00: one pass).
set -euo pipefail
cd "$(dirname "$0")/.."
image=${1:-}
rate=${2:-40}
if [ -z "$image" ]; then
  image=$(ls build/real-media/cards/*/card.img 2>/dev/null | head -1 || true)
  [ -n "$image" ] || { echo "no card: run bench/real-media-bench.sh first or name an image"; exit 2; }
fi
carve=${BRINDLEWICK_CARVE:-build/bin/brindlewick-carve}
[ -n "${BRINDLEWICK_CARVE:-}" ] || cmake --build build --target brindlewick-carve >/dev/null

work=$(mktemp -d /tmp/slow-card.XXXXXX)
loop=$(losetup --find --show --read-only "$image")
name=${loop#/dev/}
group=""
memory=""
cleanup() {
  [ -z "$group" ] || rmdir "$group" 2>/dev/null || true
  [ -z "$memory" ] || rmdir "$memory" 2>/dev/null || true
  losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
majmin=$(cat "/sys/block/$name/dev")
bps=$((rate * 1000 * 1000))
if [ -d /sys/fs/cgroup/blkio ]; then
  group=/sys/fs/cgroup/blkio/brindlewick-slow-$$
  mkdir "$group"
  echo "$majmin $bps" >"$group/blkio.throttle.read_bps_device"
  enter="$group/tasks"
else
  group=/sys/fs/cgroup/brindlewick-slow-$$
  echo +io >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
  mkdir "$group"
  echo "$majmin rbps=$bps" >"$group/io.max"
  enter="$group/cgroup.procs"
fi
enter_memory=/dev/null
if [ -n "${MEMORY:-}" ]; then
  memory=/sys/fs/cgroup/memory/brindlewick-slow-$$
  mkdir "$memory"
  echo "$MEMORY" >"$memory/memory.limit_in_bytes"
  enter_memory="$memory/tasks"
fi
card_bytes=$(blockdev --getsize64 "$loop")

sectors_read() { awk '{ print $3 }' "/sys/block/$name/stat"; }
now() { date +%s.%N; }

dd_seconds=""
run() {
  local label=$1
  shift
  rm -rf "$work/out"
  sync
  blockdev --flushbufs "$loop"
  echo 3 >/proc/sys/vm/drop_caches
  local before start seconds after
  before=$(sectors_read)
  start=$(now)
  sh -c 'echo $$ > "$1"; echo $$ > "$2"; shift 2; exec "$@"' sh "$enter" "$enter_memory" "$@" >"$work/$label.out" 2>"$work/$label.err" ||
    { [ $? -le 1 ] || { echo "$label failed: $(tail -3 "$work/$label.err")"; exit 1; }; }
  seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
  after=$(sectors_read)
  [ -n "$dd_seconds" ] || dd_seconds=$seconds
  awk -v l="$label" -v s="$seconds" -v d="$dd_seconds" -v r="$(( (after - before) * 512 ))" -v c="$card_bytes" \
    'BEGIN { printf "  %-28s %7.1f s  %5.2fx dd   card read %.2f times\n", l, s, s / d, r / c }'
}

echo "Card: $image ($((card_bytes >> 20)) MiB) through $loop at $rate MB/s, caches dropped before each job${MEMORY:+, memory capped at $MEMORY}"
run "dd bs=1M" dd if="$loop" of=/dev/null bs=1M status=none
run "standard scan" "$carve" --standard --json "$loop"
run "deep scan" "$carve" --json "$loop"
run "deep scan with recovery" "$carve" --json --recover "$work/out" "$loop"
