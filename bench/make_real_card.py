#!/usr/bin/env python3
"""Memory-card images made of real media files, written the way a camera writes.

    make_real_card.py pool PACKAGES_DIR POOL.tsv
        Sorts every file of the unpacked packages (PACKAGES_DIR/<package>/...) by
        its content into our types (JPG PNG GIF BMP TIF RIFF AVI MPG MOV MID WAV
        MP3) or filler (OGG, SVG, HTML, text, PDF, WebM...), drops exact
        duplicates, caps how many files one package gives of one type, and splits
        the rest into two disjoint sets, "tuning" and "heldout": within each type
        the files are ordered by a hash of package and path and dealt out in turn.

    make_real_card.py card POOL.tsv SET FS SEED OUT_DIR
        Builds OUT_DIR/card.img (512 MiB) from the files of SET on file system FS:
        fat32 (4 KiB clusters, the most a 512 MiB FAT32 volume can have), fat16
        (32 KiB clusters), exfat (32 KiB clusters) or ext4 (4 KiB blocks in 32 KiB
        clusters). Files go into DCIM/1xxMEDIA folders one after another until the
        card is 92 % full (the pool is dealt again, under new names, when it runs
        out), 45 % of them are deleted at random, and new files are written into
        half of the space that freed, so they land in the holes, fragmented, over
        some of the deleted files. FAT cards are written with mtools, ext4 with debugfs,
        exFAT through exfat-fuse on a loop device; nothing else is mounted.

        OUT_DIR/truth.tsv has a line per file ever written: name, type (OTHER for
        filler), start sector, length, live|deleted, start_present, intact,
        contiguous (1|0), fragments, phase, detail, source. The layout comes from
        the file system (the FAT and directories, exFAT's entries, debugfs) read
        after each phase, and is checked byte for byte against the image;
        OUT_DIR/layout.json keeps each file's runs (byte offset, length) on the image.
"""
import hashlib
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from array import array

SECTOR = 512
CARD_MIB = 512
TYPES = ["JPG", "BMP", "TIF", "PNG", "GIF", "RIFF", "RAF", "NEF", "MRW", "DCR", "CRW", "AVI",
         "MPG", "MOV", "MID", "WAV", "MP3"]
FILLER_EXT = {".ogg", ".oga", ".svg", ".html", ".htm", ".txt", ".xml", ".pdf", ".webm", ".js",
              ".css", ".json", ".md", ".flac"}
PER_PACKAGE_TYPE = 400   # at most this many files of one type from one package
PER_PACKAGE_FILLER = 100
MIN_BYTES = 1024
MAX_BYTES = 48 << 20
FIRST_FILL = 0.92
DELETE_SHARE = 0.45
REFILL_SHARE = 0.5   # new files take half the space free after the deletions
PER_FOLDER = 500


# ---------------------------------------------------------------- the pool

def classify(path, head):
    """Our type of a file and a detail, by its first bytes; None for neither media nor filler."""
    ext = os.path.splitext(path)[1].lower()
    if head[:3] == b"\xFF\xD8\xFF":
        if head[3] == 0xE1 and head[6:10] == b"Exif":
            detail = "exif"
        else:
            detail = {0xE0: "jfif", 0xE1: "app1", 0xDB: "dqt"}.get(head[3], f"ff{head[3]:02x}")
        with open(path, "rb") as f:  # some packages ship JPEGs cut short: no EOI at the end
            f.seek(max(0, os.path.getsize(path) - 64))
            if b"\xFF\xD9" not in f.read().rstrip(b"\0")[-2:]:
                detail += "-cut"
        return "JPG", detail
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        return "PNG", ""
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return "GIF", head[3:6].decode()
    if head[:2] == b"BM" and struct.unpack("<I", head[2:6])[0] == os.path.getsize(path):
        return "BMP", ""
    if head[:4] in (b"II*\0", b"MM\0*"):
        return "TIF", "le" if head[0] == 0x49 else "be"
    if head[:4] == b"RIFF":
        form = head[8:12]
        if form == b"WAVE":
            return "WAV", ""
        if form == b"AVI ":
            return "AVI", ""
        return "RIFF", form.decode("latin-1").strip()
    if head[:4] == b"MThd":
        return "MID", ""
    if ext == ".mp3":
        if head[:3] == b"ID3":
            return "MP3", "id3"
        if head[0] == 0xFF and head[1] & 0xE0 == 0xE0:
            return "MP3", "bare"
    if head[:4] in (b"\0\0\x01\xBA", b"\0\0\x01\xB3"):
        return "MPG", "ps" if head[3] == 0xBA else "es"
    if head[4:8] == b"ftyp":
        return "MOV", "ftyp " + head[8:12].decode("latin-1")
    if head[4:8] in (b"moov", b"mdat", b"wide", b"free", b"pnot") and ext in (".mov", ".mp4", ".qt"):
        return "MOV", head[4:8].decode()
    if ext in FILLER_EXT:
        return "OTHER", ext[1:]
    return None


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def regular_files(top):
    """(path, size) of every regular file below top (links left out, followed to folders), in
    a stable order."""
    for folder, dirs, files in os.walk(top, followlinks=True):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.isfile(path):
                yield path, os.path.getsize(path)


def make_pool(packages_dir, pool_path):
    candidates = {}  # (package, type) -> [(hash of name, path, detail)]
    for package in sorted(os.listdir(packages_dir)):
        for path, size in regular_files(os.path.join(packages_dir, package)):
            if size < MIN_BYTES or size > MAX_BYTES:
                continue
            with open(path, "rb") as f:
                head = f.read(32)
            found = classify(path, head)
            if not found:
                continue
            kind, detail = found
            rel = os.path.relpath(path, packages_dir)
            candidates.setdefault((package, kind), []).append((sha1(rel.encode()), rel, detail))
    seen = set()
    by_type = {}
    for (package, kind), files in sorted(candidates.items()):
        cap = PER_PACKAGE_FILLER if kind == "OTHER" else PER_PACKAGE_TYPE
        taken = 0
        for key, rel, detail in sorted(files):
            if taken == cap:
                break
            content = sha1(open(os.path.join(packages_dir, rel), "rb").read())
            if content in seen:  # the same bytes never go into both sets
                continue
            seen.add(content)
            by_type.setdefault(kind, []).append((key, rel, detail))
            taken += 1
    with open(pool_path, "w") as out:
        for kind, files in sorted(by_type.items()):
            for i, (key, rel, detail) in enumerate(sorted(files)):
                media_set = "tuning" if i % 2 == 0 else "heldout"
                size = os.path.getsize(os.path.join(packages_dir, rel))
                out.write(f"{media_set}\t{kind}\t{detail}\t{size}\t{rel}\n")


# ---------------------------------------------------------------- file system readers

def volume_bytes(image, base):
    """The bytes of the image from the volume's first byte on (base: where its partition starts)."""
    with open(image, "rb") as f:
        f.seek(base)
        return f.read()


def fat_layout(image, base=0):
    """path -> list of (byte offset, length) runs on the image, for every file in a FAT12/16/32
    volume that starts base bytes into it; and the volume's free and total bytes."""
    data = volume_bytes(image, base)
    bps, spc, reserved, nfats, root_entries, total16 = struct.unpack_from("<HBHBHH", data, 11)
    fatsz16 = struct.unpack_from("<H", data, 22)[0]
    total32, fatsz32 = struct.unpack_from("<II", data, 32)
    root_cluster = struct.unpack_from("<I", data, 44)[0]
    fatsz = fatsz16 or fatsz32
    total = total16 or total32
    root_sectors = (root_entries * 32 + bps - 1) // bps
    first_data = reserved + nfats * fatsz + root_sectors
    clusters = (total - first_data) // spc
    bits = 32 if clusters >= 65525 else 16
    fat = array("I" if bits == 32 else "H")
    fat.frombytes(data[reserved * bps: reserved * bps + fatsz * bps])
    mask = 0x0FFFFFFF if bits == 32 else 0xFFFF
    end = 0x0FFFFFF8 if bits == 32 else 0xFFF8
    csize = spc * bps

    def chain(cluster):
        out = []
        while 2 <= cluster < end and len(out) <= clusters:
            out.append(cluster)
            cluster = fat[cluster] & mask
        return out

    def offset(cluster):
        return (first_data + (cluster - 2) * spc) * bps

    def entries(raw):
        for i in range(0, len(raw), 32):
            e = raw[i:i + 32]
            if e[0] == 0:
                return
            if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
                continue
            name = e[0:8].decode("latin-1").rstrip()
            ext = e[8:11].decode("latin-1").rstrip()
            if name in (".", ".."):
                continue
            first = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
            yield name + ("." + ext if ext else ""), e[11] & 0x10, first, struct.unpack_from("<I", e, 28)[0]

    layout = {}
    free = sum(1 for c in range(2, clusters + 2) if fat[c] & mask == 0)

    def walk(raw, prefix):
        for name, is_dir, first, size in entries(raw):
            path = prefix + name
            if is_dir:
                walk(b"".join(data[offset(c):offset(c) + csize] for c in chain(first)), path + "/")
            else:
                runs, left = [], size
                for c in chain(first):
                    n = min(left, csize)
                    if n <= 0:
                        break
                    runs.append((base + offset(c), n))
                    left -= n
                layout[path] = merge(runs)

    if bits == 32:
        walk(b"".join(data[offset(c):offset(c) + csize] for c in chain(root_cluster)), "")
    else:
        start = (reserved + nfats * fatsz) * bps
        walk(data[start:start + root_sectors * bps], "")
    return layout, free * csize, clusters * csize


def exfat_geometry(data):
    """An exFAT image's bytes per sector and per cluster, its FAT, the sector
    where its cluster heap starts, its number of clusters and its root's cluster."""
    fat_offset, _, heap_offset, cluster_count, root = struct.unpack_from("<IIIII", data, 80)
    bps = 1 << data[108]
    csize = bps << data[109]
    fat = array("I")
    fat.frombytes(data[fat_offset * bps: fat_offset * bps + (cluster_count + 2) * 4])
    return bps, csize, fat, heap_offset, cluster_count, root


def exfat_layout(image, base=0):
    """path -> runs on the image for every file of an exFAT volume that starts base bytes into
    it, from its directory entries and FAT."""
    data = volume_bytes(image, base)
    bps, csize, fat, heap_offset, cluster_count, root = exfat_geometry(data)

    def clusters(first, length, contiguous):
        count = (length + csize - 1) // csize
        if contiguous:
            return list(range(first, first + count))
        out, c = [], first
        while 2 <= c < 0xFFFFFFF7 and len(out) < max(count, 1) + cluster_count:
            out.append(c)
            c = fat[c]
        return out

    def offset(cluster):
        return heap_offset * bps + (cluster - 2) * csize

    def read(first, length, contiguous):
        return b"".join(data[offset(c):offset(c) + csize] for c in clusters(first, length, contiguous))

    layout = {}

    def walk(raw, prefix):
        i = 0
        while i + 32 <= len(raw):
            kind = raw[i]
            if kind == 0:
                return
            if kind != 0x85:
                i += 32
                continue
            secondary = raw[i + 1]
            attributes = struct.unpack_from("<H", raw, i + 4)[0]
            stream = raw[i + 32:i + 64]
            flags, name_length = stream[1], stream[3]
            first = struct.unpack_from("<I", stream, 20)[0]
            length = struct.unpack_from("<Q", stream, 24)[0]
            name = b"".join(raw[i + 32 * k + 2:i + 32 * k + 32] for k in range(2, secondary + 1))
            name = name.decode("utf-16-le")[:name_length]
            contiguous = bool(flags & 2)
            if attributes & 0x10:
                walk(read(first, length, contiguous), prefix + name + "/")
            else:
                runs, left = [], length
                for c in clusters(first, length, contiguous):
                    if left <= 0:
                        break
                    runs.append((base + offset(c), min(left, csize)))
                    left -= csize
                layout[prefix + name] = merge(runs)
            i += 32 * (secondary + 1)

    walk(read(root, 1 << 40, False), "")
    return layout


def ext4_layout(image, paths, base=0):
    """path -> runs on the image, from the extents debugfs's stat lists (the extent tree's own
    blocks left out), for an ext4 volume that starts base bytes into the image."""
    if base:
        image = f"{image}?offset={base}"
    block = int(re.search(r"Block size:\s+(\d+)", debugfs(image, ["stats"])).group(1))
    out = debugfs(image, [f"stat /{p}" for p in paths])
    texts = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"debugfs: stat /(.*)", line)
        if m:
            current = m.group(1)
            texts[current] = []
        elif current:
            texts[current].append(line)
    layout = {}
    for p in paths:
        text = "\n".join(texts[p])
        size = int(re.search(r"\bSize: (\d+)", text).group(1))
        extents = text.split("EXTENTS:", 1)[1] if "EXTENTS:" in text else ""
        mapped = []
        for first, last, _, start, _ in re.findall(r"\((\d+)(?:-(\d+))?(\[u\])?\):(\d+)(?:-(\d+))?", extents):
            mapped.append((int(first), int(last or first), int(start)))
        runs, left = [], size
        for first, last, start in sorted(mapped):
            for i in range(last - first + 1):
                if left <= 0:
                    break
                runs.append((base + (start + i) * block, min(left, block)))
                left -= block
        layout[p] = merge(runs)
    return layout


def debugfs(image, commands, write=False):
    with tempfile.NamedTemporaryFile("w", suffix=".cmd", delete=False) as f:
        f.write("\n".join(commands) + "\n")
        name = f.name
    try:
        args = ["debugfs"] + (["-w"] if write else []) + ["-f", name, image]
        return subprocess.run(args, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(name)


def parents(folder):
    """"DCIM/100MEDIA" -> ["DCIM", "DCIM/100MEDIA"]"""
    names = folder.split("/")
    return ["/".join(names[:i]) for i in range(1, len(names) + 1)]


def merge(runs):
    out = []
    for start, length in runs:
        if out and out[-1][0] + out[-1][1] == start:
            out[-1] = (out[-1][0], out[-1][1] + length)
        else:
            out.append((start, length))
    return out


# ---------------------------------------------------------------- writers

def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


class Card:
    """One card being written: make folders, copy files in order, delete files, measure free space."""

    def __init__(self, fs, image, work):
        self.fs, self.image, self.work = fs, image, work
        self.folders = set()  # folders that files went into
        self.made = set()     # folders and their parents made on the card
        self.mount = None
        self.loop = None
        run("truncate", "-s", f"{CARD_MIB}M", image)
        if fs == "fat32":
            run("mkfs.fat", "-F", "32", "-s", "8", "-n", "CARD", image)
        elif fs == "fat16":
            run("mkfs.fat", "-F", "16", "-s", "64", "-n", "CARD", image)
        elif fs == "exfat":
            run("mkfs.exfat", "-c", "32K", "-L", "CARD", image)
        elif fs == "ext4":
            run("mkfs.ext4", "-q", "-F", "-b", "4096", "-O", "bigalloc", "-C", "32768", "-L", "CARD", image)
        else:
            raise ValueError(fs)
        self.env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

    # exFAT goes through exfat-fuse on a loop device, mounted only while writing.
    def open(self):
        if self.fs != "exfat" or self.mount:
            return
        self.loop = subprocess.run(["losetup", "-f", "--show", self.image], check=True,
                                   capture_output=True, text=True).stdout.strip()
        self.mount = os.path.join(self.work, "mnt")
        os.makedirs(self.mount, exist_ok=True)
        run("mount.exfat-fuse", self.loop, self.mount)

    def close(self):
        if self.mount:
            subprocess.run(["umount", self.mount], check=True)
            self.mount = None
        if self.loop:
            subprocess.run(["losetup", "-d", self.loop], check=True)
            self.loop = None

    def free_bytes(self):
        if self.fs.startswith("fat"):
            return fat_layout(self.image)[1:]
        if self.fs == "exfat":
            st = os.statvfs(self.mount)
            return st.f_bavail * st.f_frsize, st.f_blocks * st.f_frsize
        stats = debugfs(self.image, ["stats"])
        block = int(re.search(r"Block size:\s+(\d+)", stats).group(1))
        free = int(re.search(r"Free blocks:\s+(\d+)", stats).group(1))
        count = int(re.search(r"Block count:\s+(\d+)", stats).group(1))
        return free * block, count * block

    def write(self, items):
        """items: [(card path DCIM/1xxMEDIA/NAME, source path)], written in this order."""
        new_folders = []
        for path, _ in items:
            folder = os.path.dirname(path)
            if folder not in self.folders:
                self.folders.add(folder)
                new_folders.append(folder)
        if self.fs == "exfat":
            for folder in new_folders:
                os.makedirs(os.path.join(self.mount, folder), exist_ok=True)
            for path, source in items:
                shutil.copyfile(source, os.path.join(self.mount, path))
            return
        # mcopy and debugfs take the card name from the source name: link each
        # source under its card name in a staging folder.
        stage = os.path.join(self.work, "stage")
        shutil.rmtree(stage, ignore_errors=True)
        os.makedirs(stage)
        by_folder = []
        for path, source in items:
            os.symlink(os.path.abspath(source), os.path.join(stage, os.path.basename(path)))
            folder = os.path.dirname(path)
            if not by_folder or by_folder[-1][0] != folder:
                by_folder.append((folder, []))
            by_folder[-1][1].append(os.path.join(stage, os.path.basename(path)))
        if self.fs.startswith("fat"):
            for folder in new_folders:
                for sub in parents(folder):
                    if sub not in self.made:
                        run("mmd", "-i", self.image, "::/" + sub, env=self.env)
                        self.made.add(sub)
            for folder, files in by_folder:
                for i in range(0, len(files), 200):
                    run("mcopy", "-i", self.image, *files[i:i + 200], "::/" + folder + "/", env=self.env)
        else:
            commands = []
            for folder in new_folders:
                for sub in parents(folder):
                    if sub not in self.made:
                        commands.append("mkdir /" + sub)
                        self.made.add(sub)
            # debugfs leaves a block of zeros unwritten (a hole); a camera writes it.
            # fallocate gives the holes their blocks, in place in the file's
            # clusters, and the zeros are then written there.
            for folder, files in by_folder:
                commands.append(f"cd /{folder}")
                for f in files:
                    blocks = -(-os.path.getsize(f) // 4096)
                    commands += [f"write {f} {os.path.basename(f)}",
                                 f"fallocate {os.path.basename(f)} 0 {blocks - 1}"]
            debugfs(self.image, commands, write=True)
            layout = ext4_layout(self.image, [p for p, _ in items])
            with open(self.image, "r+b") as img:
                for path, source in items:
                    content, at = read_source(source), 0
                    for o, n in layout[path]:
                        img.seek(o)
                        if img.read(n) != content[at:at + n]:
                            img.seek(o)
                            img.write(content[at:at + n])
                        at += n
        shutil.rmtree(stage)

    def delete(self, paths):
        if self.fs == "exfat":
            for p in paths:
                os.remove(os.path.join(self.mount, p))
        elif self.fs.startswith("fat"):
            for i in range(0, len(paths), 200):
                run("mdel", "-i", self.image, *["::/" + p for p in paths[i:i + 200]], env=self.env)
        else:
            debugfs(self.image, [f"rm /{p}" for p in paths], write=True)

    def layout(self, paths):
        if self.fs.startswith("fat"):
            found = fat_layout(self.image)[0]
        elif self.fs == "exfat":
            found = exfat_layout(self.image)
        else:
            found = ext4_layout(self.image, paths)
        missing = [p for p in paths if p not in found]
        if missing:
            raise SystemExit(f"{self.image}: {len(missing)} files not in the file system, e.g. {missing[:3]}")
        return {p: found[p] for p in paths}


PREFIX = {"JPG": "IMG_", "PNG": "IMG_", "GIF": "IMG_", "BMP": "IMG_", "TIF": "IMG_", "RIFF": "IMG_",
          "AVI": "MOV_", "MPG": "MOV_", "MOV": "MOV_", "WAV": "SND_", "MP3": "SND_", "MID": "SND_"}


def card_name(n, kind, detail, source):
    ext = os.path.splitext(source)[1][1:].upper()[:3] or "DAT"
    if kind == "MOV":
        ext = "MOV" if detail in ("ftyp qt  ", "moov", "mdat", "wide") else "MP4"
    elif kind in PREFIX and kind != "RIFF":
        ext = kind  # named by what it holds, whatever its package called it
    ext = re.sub(r"[^A-Z0-9]", "X", ext)
    return f"DCIM/{100 + n // PER_FOLDER}MEDIA/{PREFIX.get(kind, 'DOC_')}{n % 10000:04d}.{ext}"


def make_card(pool_path, media_set, fs, seed, out):
    packages_dir = os.path.join(os.path.dirname(os.path.abspath(pool_path)), "packages")
    pool = []
    for line in open(pool_path):
        p, kind, detail, size, rel = line.rstrip("\n").split("\t")
        if p == media_set:
            pool.append((kind, detail, int(size), os.path.join(packages_dir, rel)))
    rng = random.Random(f"{media_set}-{fs}-{seed}")
    os.makedirs(out, exist_ok=True)
    image = os.path.join(out, "card.img")
    card = Card(fs, image, out)

    deck = []
    def next_file():
        if not deck:
            deck.extend(rng.sample(pool, len(pool)))
        return deck.pop()

    files = []  # dicts in writing order
    unit = 32768

    def fill(floor, phase):
        """Writes files until the card has only floor bytes free."""
        pending = None
        while True:
            free, total = card.free_bytes()
            room = free - floor
            if room < 4 * unit:
                return
            batch, budget = [], room * 0.8
            while True:
                item = pending or next_file()
                pending = None
                rounded = -(-item[2] // unit) * unit
                if rounded > budget:
                    pending = item if rounded < room else None
                    break
                budget -= rounded
                n = len(files)
                files.append({"name": card_name(n, item[0], item[1], item[3]), "type": item[0], "detail": item[1],
                              "length": item[2], "source": item[3], "phase": phase, "state": "live"})
                batch.append(files[-1])
            if not batch:
                if pending is None:
                    continue  # too big for what is left: the camera takes the next one
                return
            card.write([(f["name"], f["source"]) for f in batch])

    card.open()
    try:
        free, total = card.free_bytes()
        fill((1 - FIRST_FILL) * total, 1)
        card.close()
        first = [f for f in files]
        layout = card.layout([f["name"] for f in first])
        for f in first:
            f["runs"] = layout[f["name"]]
        check(image, first)

        card.open()
        doomed = rng.sample(first, round(len(first) * DELETE_SHARE))
        for f in doomed:
            f["state"] = "deleted"
        card.delete([f["name"] for f in doomed])
        fill(card.free_bytes()[0] * (1 - REFILL_SHARE), 2)
        card.close()
    finally:
        card.close()
    second = [f for f in files if f["phase"] == 2]
    live = [f for f in files if f["state"] == "live"]
    layout = card.layout([f["name"] for f in live])
    for f in second:
        f["runs"] = layout[f["name"]]
    for f in live:
        if f["phase"] == 1 and layout[f["name"]] != f["runs"]:
            raise SystemExit(f"{f['name']} moved between the phases")
    check(image, second)

    data = open(image, "rb").read()
    # Sectors that files of the second phase were written to: a deleted file's
    # sector among them is overwritten even where the new bytes happen to match.
    rewritten = bytearray(len(data) // SECTOR)
    for f in second:
        for o, n in f["runs"]:
            rewritten[o // SECTOR:(o + n + SECTOR - 1) // SECTOR] = b"\1" * ((o + n + SECTOR - 1) // SECTOR - o // SECTOR)
    with open(os.path.join(out, "truth.tsv"), "w") as truth:
        truth.write("name\ttype\tsector\tlength\tstate\tstart_present\tintact\tcontiguous\tfragments"
                    "\tphase\tdetail\tsource\n")
        for f in files:
            content = read_source(f["source"])
            start = f["runs"][0][0]
            head = min(SECTOR, len(content))
            kept = f["phase"] == 2 or not any(1 in rewritten[o // SECTOR:(o + n + SECTOR - 1) // SECTOR]
                                              for o, n in f["runs"])
            first_kept = f["phase"] == 2 or not rewritten[start // SECTOR]
            present = first_kept and data[start:start + head] == content[:head]
            intact = kept and image_bytes(data, f["runs"]) == content
            truth.write(f"{f['name']}\t{f['type']}\t{start // SECTOR}\t{f['length']}\t{f['state']}\t"
                        f"{int(present)}\t{int(intact)}\t{int(len(f['runs']) == 1)}\t{len(f['runs'])}\t"
                        f"{f['phase']}\t{f['detail']}\t{os.path.relpath(f['source'], packages_dir)}\n")
    with open(os.path.join(out, "layout.json"), "w") as f:
        json.dump({f["name"]: f["runs"] for f in files}, f)
    print(f"{image}: {len(files)} files written, {len(doomed)} deleted, {len(second)} written after")


_sources = {}


def read_source(path):
    if path not in _sources:
        _sources[path] = open(path, "rb").read()
    return _sources[path]


def image_bytes(data, runs):
    return b"".join(data[o:o + n] for o, n in runs)


def check(image, files):
    """Every file just written must be on the image where the file system says it is."""
    data = open(image, "rb").read()
    bad = [f["name"] for f in files if image_bytes(data, f["runs"]) != read_source(f["source"])]
    if bad:
        raise SystemExit(f"{image}: {len(bad)} files differ from the image at their layout, e.g. {bad[:3]}")


if __name__ == "__main__":
    if sys.argv[1] == "pool":
        make_pool(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "card":
        make_card(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6])
    else:
        raise SystemExit(__doc__)
