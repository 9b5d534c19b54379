#!/usr/bin/env python3
"""Makes a FAT32 card image for the accuracy benchmark.

    make_accuracy_card.py DIR [COUNT_PER_TYPE] [SIZE_MIB]

Writes DIR/card.img and DIR/truth.tsv (name, type, start sector, length,
kept|deleted): files of all 17 types (JFIF and Exif JPEGs, ID3-tagged and bare
MP3s, both TIFF byte orders, camera raw files built to their formats' layouts),
many deleted, between text and random filler files. Pictures, audio and video
come from ImageMagick, FFmpeg and our own byte layouts; the card from mkfs.fat
and mtools.
"""
import os
import random
import struct
import subprocess
import sys

out = sys.argv[1]
per_type = int(sys.argv[2]) if len(sys.argv) > 2 else 20
size_mib = int(sys.argv[3]) if len(sys.argv) > 3 else 512
files_dir = os.path.join(out, "files")
os.makedirs(files_dir, exist_ok=True)
rng = random.Random(2026)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ff(*args):
    run("ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args)


def jpeg(path, i, exif):
    w, h = rng.choice([(640, 480), (800, 600), (1024, 768), (1280, 960)])
    run("convert", "-seed", str(i), "-size", f"{w}x{h}", "plasma:fractal", "-quality", "85", path)
    if exif:  # the APP0 segment becomes an APP1 Exif segment, as cameras write
        data = open(path, "rb").read()
        app0 = struct.unpack(">H", data[4:6])[0]
        tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
        tiff += struct.pack("<HHII", 0x010F, 2, 6, 26) + struct.pack("<I", 0) + b"Canon\0"
        app1 = b"Exif\0\0" + tiff
        data = b"\xFF\xD8\xFF\xE1" + struct.pack(">H", len(app1) + 2) + app1 + data[4 + app0:]
        open(path, "wb").write(data)


def tiff_raw(path, make, big):
    """A TIFF-based raw: IFD0 with the make and a JPEG preview, a sub-IFD of sensor data."""
    e = ">" if big else "<"
    preview = open(os.path.join(files_dir, "preview.jpg"), "rb").read()
    raw = os.urandom(rng.randint(200, 600) * 1024)
    make_b = make.encode() + b"\0"
    ifd0_entries, sub_entries = 5, 6
    ifd0 = 8
    sub = ifd0 + 2 + 12 * ifd0_entries + 4
    data = sub + 2 + 12 * sub_entries + 4
    make_at, preview_at = data, data + len(make_b) + (len(make_b) & 1)
    raw_at = preview_at + len(preview) + (len(preview) & 1)
    ent = lambda tag, typ, count, value: struct.pack(e + "HHII", tag, typ, count, value)
    b = (b"MM\0*" if big else b"II*\0") + struct.pack(e + "I", ifd0)
    b += struct.pack(e + "H", ifd0_entries)
    b += ent(0x010F, 2, len(make_b), make_at) + ent(0x0110, 2, 4, 0)
    b += ent(0x014A, 4, 1, sub) + ent(0x0201, 4, 1, preview_at) + ent(0x0202, 4, 1, len(preview))
    b += struct.pack(e + "I", 0)
    b += struct.pack(e + "H", sub_entries)
    b += ent(256, 4, 1, 640) + ent(257, 4, 1, 480) + ent(258, 3, 1, 12 << (16 if big else 0))
    b += ent(259, 3, 1, 1 << (16 if big else 0)) + ent(273, 4, 1, raw_at) + ent(279, 4, 1, len(raw))
    b += struct.pack(e + "I", 0)
    b += make_b + (b"\0" if len(make_b) & 1 else b"")
    b += preview + (b"\0" if len(preview) & 1 else b"")
    b += raw
    open(path, "wb").write(b)


def raf(path):
    preview = open(os.path.join(files_dir, "preview.jpg"), "rb").read()
    cfa_header = os.urandom(2048)
    cfa = os.urandom(rng.randint(300, 700) * 1024)
    head = b"FUJIFILMCCD-RAW 0201FF383501" + b"FinePix S5Pro".ljust(32, b"\0") + b"0100".ljust(24, b"\0")
    head = head.ljust(84, b"\0")
    jpeg_at = 160
    header_at = jpeg_at + len(preview)
    cfa_at = header_at + len(cfa_header)
    head += struct.pack(">IIIIII", jpeg_at, len(preview), header_at, len(cfa_header), cfa_at, len(cfa))
    head = head.ljust(160, b"\0")
    open(path, "wb").write(head + preview + cfa_header + cfa)


def mrw(path):
    h, w = rng.choice([(480, 640), (600, 800)])
    prd = b"\0PRD" + struct.pack(">I", 24) + b"21860002" + struct.pack(">HHHH", h, w, h, w)
    prd += bytes([12, 12, 0x59, 0]) + b"\0" * 4
    header = prd + b"\0WBG" + struct.pack(">I", 12) + b"\0" * 12
    open(path, "wb").write(b"\0MRM" + struct.pack(">I", len(header)) + header + os.urandom(h * w * 12 // 8))


def crw(path):
    """A CIFF file: a JPEG preview and the sensor data in the root heap, then its
    record table and the table's offset, as Canon's cameras write them."""
    preview = open(os.path.join(files_dir, "preview.jpg"), "rb").read()
    raw = os.urandom(rng.randint(300, 800) * 1024)
    data = preview + raw
    table = struct.pack("<H", 2) + struct.pack("<HII", 0x2007, len(preview), 0)
    table += struct.pack("<HII", 0x2005, len(raw), len(preview))
    heap = data + table + struct.pack("<I", len(data))
    open(path, "wb").write(b"II\x1A\0\0\0HEAPCCDR\x01\0\x02\0" + b"\0" * 8 + heap)


def midi(path, i):
    events = b"\0\xFF\x51\x03\x07\xA1\x20\0\xC0" + bytes([i % 100])
    for n in range(8 + i % 20):
        note = 48 + rng.randint(0, 24)
        events += bytes([0, 0x90, note, 100, 0x60, 0x80, note, 64])
    events += b"\0\xFF\x2F\0"
    open(path, "wb").write(b"MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk" + struct.pack(">I", len(events)) + events)


def riff(path):
    body = os.urandom(rng.randint(20, 200) * 1024)
    chunk = b"DATA" + struct.pack("<I", len(body)) + body
    open(path, "wb").write(b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"TEST" + chunk)


def make(kind, i):
    name = f"{kind}{i:03d}"
    p = lambda ext: os.path.join(files_dir, f"{name}.{ext}")
    seconds = str(1 + i % 4)
    if kind == "JPG":
        jpeg(p("JPG"), i, exif=i % 2 == 0)
        return p("JPG")
    if kind in ("PNG", "GIF", "BMP"):
        run("convert", "-seed", str(i), "-size", f"{200 + 20 * i}x{150 + 10 * i}", "plasma:", p(kind))
        return p(kind)
    if kind == "TIF":
        run("convert", "-seed", str(i), "-size", "320x240", "plasma:", "-endian",
            "MSB" if i % 2 else "LSB", p("TIF"))
        return p("TIF")
    size = f"{320 + 16 * i}x{240 + 8 * i}"  # every movie its own
    if kind == "AVI":
        ff("-f", "lavfi", "-i", f"testsrc=size={size}:rate=10", "-t", seconds, "-c:v", "mjpeg",
           "-q:v", str(3 + i % 10), p("AVI"))
        return p("AVI")
    if kind == "MPG":
        ff("-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25", "-t", seconds, "-c:v",
           "mpeg2video" if i % 2 else "mpeg1video", "-f", "mpeg" if i % 2 else "vob", p("MPG"))
        return p("MPG")
    if kind == "MOV":
        ff("-f", "lavfi", "-i", f"testsrc=size={size}:rate=10", "-t", seconds, "-c:v", "mjpeg",
           "-f", "mov", p("MOV"))
        return p("MOV")
    if kind == "MP3":
        tag = [] if i % 2 else ["-id3v2_version", "0", "-write_xing", "0"]
        ff("-f", "lavfi", "-i", f"sine=frequency={200 + 37 * i}:duration={seconds}", "-c:a",
           "libmp3lame", "-b:a", rng.choice(["96k", "128k", "192k"]), *tag, p("MP3"))
        return p("MP3")
    if kind == "WAV":
        ff("-f", "lavfi", "-i", f"sine=frequency={300 + 11 * i}:duration={seconds}", "-ar", "22050", p("WAV"))
        return p("WAV")
    if kind == "MID":
        midi(p("MID"), i)
        return p("MID")
    if kind == "RIFF":
        riff(p("RIF"))
        return p("RIF")
    if kind == "NEF":
        tiff_raw(p("NEF"), "NIKON CORPORATION", big=True)
        return p("NEF")
    if kind == "DCR":
        tiff_raw(p("DCR"), "Kodak", big=False)
        return p("DCR")
    if kind == "RAF":
        raf(p("RAF"))
        return p("RAF")
    if kind == "MRW":
        mrw(p("MRW"))
        return p("MRW")
    if kind == "CRW":
        crw(p("CRW"))
        return p("CRW")
    raise ValueError(kind)


run("convert", "-size", "160x120", "gradient:red-blue", "-quality", "80", os.path.join(files_dir, "preview.jpg"))
kinds = ["JPG", "BMP", "TIF", "PNG", "GIF", "RIFF", "RAF", "NEF", "MRW", "DCR", "CRW", "AVI", "MPG",
         "MOV", "MID", "WAV", "MP3"]
planted = [(kind, make(kind, i)) for kind in kinds for i in range(per_type)]
rng.shuffle(planted)

image = os.path.join(out, "card.img")
if os.path.exists(image):
    os.remove(image)
run("truncate", "-s", f"{size_mib}M", image)
# Clusters of up to 4 KiB, as many as FAT32 needs.
per_cluster = 8
while per_cluster > 1 and size_mib * 2048 // per_cluster < 66000:
    per_cluster //= 2
run("mkfs.fat", "-F", "32", "-s", str(per_cluster), "-n", "ACCURACY", image)
env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
state = {}
for n, (kind, path) in enumerate(planted):
    # Filler between the files: text and random bytes, some of it deleted too.
    filler = os.path.join(files_dir, f"filler{n}.{'TXT' if n % 2 else 'DAT'}")
    with open(filler, "wb") as f:
        f.write((b"The quick brown fox jumps over the lazy dog. " * 200)[: rng.randint(1, 60) * 512]
                if n % 2 else os.urandom(rng.randint(1, 120) * 512))
    for item in (filler, path):
        subprocess.run(["mcopy", "-i", image, item, "::/" + os.path.basename(item)], check=True, env=env)
    state[path] = "deleted" if rng.random() < 0.6 else "kept"
for path, s in state.items():
    if s == "deleted":
        subprocess.run(["mdel", "-i", image, "::/" + os.path.basename(path)], check=True, env=env)

# Where each file starts: its first bytes at a sector start (the card is not fragmented).
data = open(image, "rb").read()
index = {}
for sector in range(len(data) // 512):
    index.setdefault(data[sector * 512: sector * 512 + 64], []).append(sector)
used = set()
with open(os.path.join(out, "truth.tsv"), "w") as truth:
    for kind, path in planted:
        content = open(path, "rb").read()
        for sector in index.get(content[:64], []):
            if sector not in used and data[sector * 512: sector * 512 + len(content)] == content:
                used.add(sector)
                truth.write(f"{os.path.basename(path)}\t{kind}\t{sector}\t{len(content)}\t{state[path]}\n")
                break
        else:
            print(f"warning: {path} not found on the card", file=sys.stderr)
print(image)
