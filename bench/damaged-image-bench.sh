#!/usr/bin/env bash
# What damaged images cost a scan: wall time, peak memory, the sectors counted
# unreadable and the bytes printed on the error stream, for each kind of
# damage a tester met, beside the clean image.
#
#   bench/damaged-image-bench.sh [SIZE_MIB]     (default 256)
#
# The card is SIZE_MIB (at least 64) of random data with the demo card's files planted.
# Made from it: a fixed VHD whose footer claims 2 TiB; an AFF (16 MiB pages)
# with one page spoilt; an E01 with every other chunk spoilt, one cut short and
# one whose second segment's section header is spoilt; a VMDK copy cut in half
# beside its original; and, apart, a 1 MiB card holding a TIFF whose 255
# directories point at strip arrays 256 KiB apart, scanned with --deep. Every
# scan runs under a 4 GiB address-space limit and a 300 s timeout. BUILD_DIR
# (default build) holds the brindlewick-carve to measure, or CARVE names it.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-256}
build=${BUILD_DIR:-build}
carve=$(realpath "${CARVE:-$build/bin/brindlewick-carve}")
[ -x "$carve" ] || { echo "no $carve: build it first (BUILD_DIR=...)" >&2; exit 1; }
command -v ewfacquire >/dev/null || bash tools/install-deps.sh

work=$build/damaged-image-bench
rm -rf "$work"
mkdir -p "$work"
cd "$work"

echo "Making a ${size_mib} MiB card of random data with planted files..."
bash "$OLDPWD/tools/make-demo-card.sh" demo >/dev/null
head -c "${size_mib}M" /dev/urandom >card.raw
# The AFF's second 16 MiB page holds text, so that it is packed (and its
# damage shows): random pages are stored as they are.
python3 -c "import sys; sys.stdout.buffer.write(b'a card, packed in an AFF page. ' * (1 << 19))" |
  dd of=card.raw bs=1M seek=16 conv=notrunc iflag=fullblock status=none
RANDOM=2026
for file in demo/files/*; do
  dd if="$file" of=card.raw bs=512 seek=$(((RANDOM * 32768 + RANDOM) % (size_mib * 2048 - 4096))) \
    conv=notrunc status=none
done

# spoil FILE OFFSET LENGTH STEP [END]: XORs LENGTH bytes at OFFSET, and again every STEP bytes up to END.
spoil() {
  python3 - "$@" <<'EOF'
import sys
path, offset, length, step = sys.argv[1], *map(int, sys.argv[2:5])
end = int(sys.argv[5]) if len(sys.argv) > 5 else offset + 1
with open(path, 'r+b') as f:
    for at in range(offset, end, step if step > 0 else end):
        f.seek(at)
        data = bytearray(f.read(length))
        f.seek(at)
        f.write(bytes(b ^ 0x5A for b in data))
EOF
}
# EWF section: type (16), next (8, LE), size (8), padding, checksum; found by type.
section() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 13
while at + 76 <= len(data):
    kind, following = data[at:at + 16].rstrip(b'\0').decode(), struct.unpack('<Q', data[at + 16:at + 24])[0]
    if kind == sys.argv[2]:
        print(at, following)
        break
    if following <= at:
        break
    at = following
EOF
}

echo "Making the images..."
qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on card.raw claims2tib.vhd
python3 - claims2tib.vhd <<'EOF'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(-512, 2)
    footer = bytearray(f.read(512))
    struct.pack_into('>QQ', footer, 40, 2 << 40, 2 << 40)
    footer[64:68] = bytes(4)
    struct.pack_into('>I', footer, 64, ~sum(footer) & 0xFFFFFFFF)
    f.seek(-512, 2)
    f.write(footer)
EOF
cp card.raw card-for-aff.raw  # affconvert takes .raw names only
affconvert -q -o page.aff card-for-aff.raw >/dev/null 2>&1
# AFF segment: "AFF\0", name length, data length, flags (4 bytes each, big-endian),
# name, data, then "ATT\0" and the segment's length: the middle of page 1's data.
page=$(python3 - page.aff <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'AFF\0')
while at >= 0 and at + 16 <= len(data):
    name_length, data_length = (int.from_bytes(data[at + i:at + i + 4], 'big') for i in (4, 8))
    if data[at + 16:at + 16 + name_length] == b'page1':
        print(at + 16 + name_length + data_length // 2)
        break
    at += 16 + name_length + data_length + 8
EOF
)
spoil page.aff "$page" 64 0
ewfacquire -u -q -c fast -S 1500MiB -t chunks card.raw >/dev/null
read -r sectors next < <(section chunks.E01 sectors)
spoil chunks.E01 $((sectors + 176)) 1 65536 "$next"
ewfacquire -u -q -c fast -S $((size_mib / 4 + 1))MiB -t cut card.raw >/dev/null
last=$(ls cut.E?? | tail -1)
truncate -s $(($(stat -c %s "$last") / 2)) "$last"
ewfacquire -u -q -c fast -S $((size_mib / 4 + 1))MiB -t flagged card.raw >/dev/null
read -r sectors next < <(section flagged.E02 sectors)
spoil flagged.E02 $((sectors + 16)) 8 0
mkdir -p vmdk
qemu-img convert -f raw -O vmdk card.raw vmdk/card.vmdk
cp vmdk/card.vmdk vmdk/cut.vmdk
truncate -s $(($(stat -c %s vmdk/cut.vmdk) / 2)) vmdk/cut.vmdk
python3 - <<'EOF'
import struct
le16 = lambda v: struct.pack('<H', v)
le32 = lambda v: struct.pack('<I', v)
strips, offsets = 65536, 8 + 255 * 30
lengths = offsets + (256 << 10)
tiff = b'II*\0' + le32(8)
for d in range(255):
    following = 8 + 30 * (d + 1) if d < 254 else 0
    tiff += le16(2) + le16(273) + le16(4) + le32(strips) + le32(offsets) + le16(279) + le16(4)
    tiff += le32(strips) + le32(lengths) + le32(following)
tiff += b'\x01' * ((256 << 10) + strips * 4)
open('tiff.raw', 'wb').write(tiff + bytes((1 << 20) - len(tiff)))
EOF
cat ./*.raw ./*.vhd ./*.aff ./*.E?? vmdk/* >/dev/null

printf '%-28s %9s %9s %12s %12s\n' image seconds "peak MB" unreadable "stderr B"
# measure NAME ARGS...: one scan.
measure() {
  local name=$1
  shift
  local code=0
  /usr/bin/time -f '%e %M' -o time.txt prlimit --as=$((4 << 30)) timeout 300 "$carve" "$@" \
    >/dev/null 2>stderr.txt || code=$?
  read -r seconds kb < <(tail -1 time.txt)
  unreadable=$(grep -oE 'Unreadable sectors skipped: [0-9]+' stderr.txt | grep -oE '[0-9]+$' ||
    grep -oE 'all [0-9]+ sectors failed' stderr.txt | grep -oE '[0-9]+' || echo -)
  printf '%-28s %9.2f %9d %12s %12d%s\n' "$name" "$seconds" $((kb / 1024)) "$unreadable" \
    "$(stat -c %s stderr.txt)" "$([ $code -eq 124 ] && echo ' timed out' || true)"
}
measure "raw card" card.raw
measure "VHD claiming 2 TiB" claims2tib.vhd
measure "AFF, one page spoilt" page.aff
measure "E01, every other chunk" chunks.E01
measure "E01, last segment cut" cut.E01
measure "E01, section header spoilt" flagged.E01
measure "VMDK cut, beside original" vmdk/cut.vmdk
measure "TIFF of 255 directories" --deep tiff.raw
echo "stderr B: the bytes on the error stream, the scan's own summary included"
