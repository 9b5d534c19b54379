#!/usr/bin/env python3
"""Camera cards used the way people use them, then quick-formatted; and a card of
deleted files cut in two.

    make_formatted_card.py media MEDIA.tsv DIR...
        What the camera shoots: the JPEG photographs of 1.5 to 9 MB and the MP4
        files found under the DIRs (unpacked packages, made clips). MEDIA.tsv has
        the lines of a pool (set "camera", type, detail: exif when a photograph
        carries an Exif block, size, path from MEDIA.tsv's folder).

    make_formatted_card.py card MEDIA.tsv KIND SEED OUT_DIR
        Builds OUT_DIR/card.img, a whole disk with a partition table, as a camera
        fills it: photographs and clips written into DCIM/1xxNAME folders until the
        card is 88 % full, then shoot-delete-shoot cycles (a random third of the
        files deleted, the next batch written into the holes, which fragments it),
        and at the end the partition quick-formatted: the same mkfs with the same
        parameters over it, nothing else written. KIND (see CARDS):
          sd-fat32          MBR, partition at 4 MiB, FAT32 with 32 KiB clusters
                            (2 GiB: FAT32 needs 65525 clusters)
          sdxc-exfat        MBR, partition at 4 MiB, exFAT with 128 KiB clusters
          sdxc-exfat-erased the same card with every file deleted instead of a format
          usb-ntfs          MBR, partition at 1 MiB, NTFS with 4 KiB clusters
          gpt-ext4          GPT, partition at 1 MiB, ext4 with 4 KiB blocks
        FAT is written with mtools at the partition's offset, exFAT through
        exfat-fuse and NTFS through ntfs-3g on a loop device over the partition,
        ext4 through the kernel's ext4 on such a loop device.

    make_formatted_card.py two-piece POOL.tsv SEED OUT_DIR
        A 320 MiB FAT32 card (4 KiB clusters, no partition table) holding deleted
        photographs each cut in two at a cluster boundary: the gap between the
        pieces is free (it holds what is left of an older file, no file's start)
        for half of them, a live file for the other half.

OUT_DIR/truth.tsv and OUT_DIR/layout.json are those of make_real_card.py
(sectors and offsets on the whole image), with one more column, entry: 1 when
the file's directory entry (FAT and exFAT), MFT record (NTFS) or directory
entry (ext4) still holds its name somewhere on the card after the last step.
A file is "live" when it was on the card until the format (or the delete-all).
Which sectors the format or the deletions rewrote is measured by comparing the
image before and after; a file's sector counts as its own only when no file
written after it took that sector and the last step left it as it was.
"""
import json
import mmap
import os
import random
import shutil
import struct
import subprocess
import sys
import time
from array import array

from make_real_card import (classify, ext4_layout, exfat_layout, fat_layout, merge, parents, read_source,
                            regular_files, volume_bytes)

SECTOR = 512
MIB = 1 << 20
FULL = 0.88          # each batch fills the card to this share
CYCLES = 4           # the first fill and three delete-and-shoot cycles
DELETE_SHARE = 1 / 3
CLIP_SHARE = 0.12    # share of the shots that are clips
PER_FOLDER = 500
PHOTO_BYTES = (1_500_000, 9_000_000)

CARDS = {
    "sd-fat32": {"fs": "fat32", "table": "dos", "start": 4 * MIB, "mib": 2112, "cluster": 32768,
                 "folder": "CANON", "photo": "IMG_", "clip": "MVI_", "end": "format"},
    "sdxc-exfat": {"fs": "exfat", "table": "dos", "start": 4 * MIB, "mib": 1024, "cluster": 131072,
                   "folder": "MSDCF", "photo": "DSC0", "clip": "C000", "end": "format"},
    "sdxc-exfat-erased": {"fs": "exfat", "table": "dos", "start": 4 * MIB, "mib": 1024, "cluster": 131072,
                          "folder": "MSDCF", "photo": "DSC0", "clip": "C000", "end": "delete-all"},
    "usb-ntfs": {"fs": "ntfs", "table": "dos", "start": 1 * MIB, "mib": 1024, "cluster": 4096,
                 "folder": "NIKON", "photo": "DSC_", "clip": "DSC_", "end": "format"},
    "gpt-ext4": {"fs": "ext4", "table": "gpt", "start": 1 * MIB, "mib": 1024, "cluster": 4096,
                 "folder": "GOPRO", "photo": "GOPR", "clip": "GOPR", "end": "format"},
}


# ---------------------------------------------------------------- what the camera shoots

def make_media(media_path, folders):
    root = os.path.dirname(os.path.abspath(media_path))
    lines = []
    for path, size in (found for top in folders for found in regular_files(top)):
        ext = os.path.splitext(path)[1].lower()
        if not (PHOTO_BYTES[0] <= size <= PHOTO_BYTES[1] and ext in (".jpg", ".jpeg")) and ext != ".mp4":
            continue
        with open(path, "rb") as f:
            head = f.read(64 * 1024)
        found = classify(path, head[:32])
        if not found:
            continue
        kind, detail = found
        if kind == "JPG" and not detail.endswith("-cut"):
            lines.append(("JPG", "exif" if has_exif(head) else detail, size, path))
        elif kind == "MOV" and detail.startswith("ftyp"):
            lines.append(("MOV", "mp4", size, path))
    seen, out = set(), []
    for kind, detail, size, path in lines:
        content = read_source(path)
        key = hash(content)
        if key in seen:
            continue
        seen.add(key)
        out.append(f"camera\t{kind}\t{detail}\t{size}\t{os.path.relpath(path, root)}\n")
    with open(media_path, "w") as f:
        f.writelines(out)
    photos = [line for line in out if "\tJPG\t" in line]
    print(f"Camera media: {len(photos)} photographs of {PHOTO_BYTES[0] / 1e6:.1f} to {PHOTO_BYTES[1] / 1e6:.0f} MB"
          f" ({sum(chr(9) + 'exif' + chr(9) in line for line in photos)} with Exif),"
          f" {len(out) - len(photos)} MP4 clips")


def has_exif(head):
    """Whether a JPEG's header segments hold an Exif block (after a JFIF one too)."""
    i = 2
    while i + 4 <= len(head) and head[i] == 0xFF:
        marker, length = head[i + 1], struct.unpack_from(">H", head, i + 2)[0]
        if marker == 0xE1 and head[i + 4:i + 8] == b"Exif":
            return True
        if marker == 0xDA:
            break
        i += 2 + length
    return False


def read_media(media_path):
    root = os.path.dirname(os.path.abspath(media_path))
    media = []
    for line in open(media_path):
        _, kind, detail, size, rel = line.rstrip("\n").split("\t")
        media.append((kind, detail, int(size), os.path.normpath(os.path.join(root, rel))))
    return media, root


# ---------------------------------------------------------------- the card

def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def output(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()


class Card:
    """A disk image with one partition and one file system, written through the tools a
    Linux machine without vfat or exfat modules has; mounted only while files are written."""

    def __init__(self, spec, image, work, seed):
        self.spec, self.fs, self.image, self.work = spec, spec["fs"], image, work
        self.seed = seed
        self.loop = self.mount = self.daemon = None
        self.made = set()
        run("truncate", "-s", f"{spec['mib']}M", image)
        table = f"label: {spec['table']}\nstart={spec['start'] // SECTOR}, type=" + \
            ("0FC63DAF-8483-4772-8F69-3D7D5EB1B3C3" if spec["table"] == "gpt" else
             "c" if self.fs == "fat32" else "7") + "\n"
        subprocess.run(["sfdisk", "-q", image], input=table, text=True, check=True, stdout=subprocess.DEVNULL)
        part = json.loads(output("sfdisk", "--json", image))["partitiontable"]["partitions"][0]
        self.base, self.size = part["start"] * SECTOR, part["size"] * SECTOR
        self.env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
        self.format()

    def format(self):
        """A quick format: the file system's mkfs over the partition, the same parameters each time."""
        label, sectors = "CARD", self.base // SECTOR
        if self.fs == "fat32":
            run("mkfs.fat", "-F", "32", "-s", str(self.spec["cluster"] // SECTOR), "-n", label,
                "-i", f"{self.seed:08X}", "-h", str(sectors), f"--offset={sectors}", self.image,
                str(self.size // 1024))
            return
        self.attach()
        try:
            if self.fs == "exfat":
                run("mkfs.exfat", "-c", f"{self.spec['cluster'] // 1024}K", "-L", label, self.loop)
            elif self.fs == "ntfs":
                run("mkfs.ntfs", "-Q", "-F", "-L", label, "-c", str(self.spec["cluster"]), "-p", str(sectors),
                    "-H", "255", "-S", "63", self.loop)
            else:
                run("mkfs.ext4", "-q", "-F", "-b", "4096", "-L", label, "-U",
                    f"00000000-0000-4000-8000-{self.seed:012x}", "-E",
                    f"nodiscard,hash_seed=00000000-0000-4000-8000-{self.seed:012x}", self.loop)
        finally:
            self.detach()

    def attach(self):
        if not self.loop:
            self.loop = output("losetup", "-f", "--show", "-o", str(self.base), "--sizelimit", str(self.size),
                               self.image)

    def detach(self):
        if self.loop:
            run("losetup", "-d", self.loop)
            self.loop = None

    def open(self):
        if self.fs == "fat32" or self.mount:
            return
        self.attach()
        self.mount = os.path.join(self.work, "mnt")
        os.makedirs(self.mount, exist_ok=True)
        if self.fs == "exfat":
            run("mount.exfat-fuse", self.loop, self.mount)
        elif self.fs == "ntfs":
            # In the foreground, so that closing can wait for it to write everything.
            self.daemon = subprocess.Popen(["ntfs-3g", "-o", "no_detach", self.loop, self.mount],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 30
            while not os.path.ismount(self.mount):
                if self.daemon.poll() is not None or time.time() > deadline:
                    raise SystemExit(f"ntfs-3g could not mount {self.loop}")
                time.sleep(0.05)
        else:
            run("mount", "-t", "ext4", self.loop, self.mount)

    def close(self):
        if self.mount:
            run("umount", self.mount)
            self.mount = None
            if self.daemon:
                self.daemon.wait(60)
                self.daemon = None
        self.detach()
        if self.fs != "fat32":
            os.sync()

    def free_bytes(self):
        if self.fs == "fat32":
            return fat_layout(self.image, self.base)[1:]
        st = os.statvfs(self.mount)
        return st.f_bavail * st.f_frsize, st.f_blocks * st.f_frsize

    def fat_image(self):
        return f"{self.image}@@{self.base}"

    def write(self, items):
        """items: [(card path, source path)], written in this order."""
        if self.fs != "fat32":
            for path, source in items:
                os.makedirs(os.path.join(self.mount, os.path.dirname(path)), exist_ok=True)
                shutil.copyfile(source, os.path.join(self.mount, path))
            return
        stage = os.path.join(self.work, "stage")
        shutil.rmtree(stage, ignore_errors=True)
        os.makedirs(stage)
        for path, source in items:
            for sub in parents(os.path.dirname(path)):
                if sub not in self.made:
                    run("mmd", "-i", self.fat_image(), "::/" + sub, env=self.env)
                    self.made.add(sub)
            # mcopy takes the name on the card from the source's name.
            staged = os.path.join(stage, os.path.basename(path))
            os.symlink(os.path.abspath(source), staged)
            run("mcopy", "-i", self.fat_image(), staged, "::/" + path, env=self.env)
        shutil.rmtree(stage)

    def delete(self, paths):
        if self.fs == "fat32":
            for i in range(0, len(paths), 200):
                run("mdel", "-i", self.fat_image(), *["::/" + p for p in paths[i:i + 200]], env=self.env)
        else:
            for p in paths:
                os.remove(os.path.join(self.mount, p))

    def layout(self, paths):
        if self.fs == "fat32":
            found = fat_layout(self.image, self.base)[0]
        elif self.fs == "exfat":
            found = exfat_layout(self.image, self.base)
        elif self.fs == "ntfs":
            found = ntfs_layout(self.image, self.base)
        else:
            found = ext4_layout(self.image, paths, self.base)
        missing = [p for p in paths if p not in found]
        if missing:
            raise SystemExit(f"{self.image}: {len(missing)} files not in the file system, e.g. {missing[:3]}")
        return {p: found[p] for p in paths}


def ntfs_layout(image, base=0):
    """path -> runs on the image for every file of an NTFS volume that starts base bytes into it,
    from the MFT's records: each file's unnamed $DATA runs, found in its base record and in the
    records its attribute list points to."""
    data = volume_bytes(image, base)
    bps, spc = struct.unpack_from("<HB", data, 11)
    csize = bps * spc
    mft_lcn = struct.unpack_from("<Q", data, 48)[0]
    per_record = struct.unpack_from("<b", data, 64)[0]
    rsize = csize * per_record if per_record > 0 else 1 << -per_record

    def record(raw):
        if raw[:4] != b"FILE":
            return None
        raw = bytearray(raw)
        usa_offset, usa_count = struct.unpack_from("<HH", raw, 4)
        for k in range(1, usa_count):
            at = k * bps - 2
            if raw[at:at + 2] != raw[usa_offset:usa_offset + 2]:
                return None
            raw[at:at + 2] = raw[usa_offset + 2 * k:usa_offset + 2 * k + 2]
        return raw

    def attributes(raw):
        at = struct.unpack_from("<H", raw, 20)[0]
        while at + 16 <= len(raw):
            kind, length = struct.unpack_from("<II", raw, at)
            if kind == 0xFFFFFFFF or length == 0:
                return
            yield kind, raw[at:at + length]
            at += length

    def runlist(attr):
        at = struct.unpack_from("<H", attr, 32)[0]
        lcn, out = 0, []
        while attr[at]:
            nlen, olen = attr[at] & 15, attr[at] >> 4
            count = int.from_bytes(attr[at + 1:at + 1 + nlen], "little")
            if olen:
                lcn += int.from_bytes(attr[at + 1 + nlen:at + 1 + nlen + olen], "little", signed=True)
                out.append((lcn, count))
            else:
                out.append((None, count))   # sparse
            at += 1 + nlen + olen
        return out

    def read_runs(runs, size):
        return b"".join(data[lcn * csize:(lcn + count) * csize] for lcn, count in runs if lcn is not None)[:size]

    first = record(data[mft_lcn * csize:mft_lcn * csize + rsize])
    mft_runs = []
    for kind, attr in attributes(first):
        if kind == 0x80 and attr[8] and attr[9] == 0:
            mft_runs = runlist(attr)
            mft_size = struct.unpack_from("<Q", attr, 48)[0]
    mft = read_runs(mft_runs, mft_size)
    names, data_attrs, folders = {}, {}, set()
    for n in range(len(mft) // rsize):
        raw = record(mft[n * rsize:(n + 1) * rsize])
        if raw is None or not struct.unpack_from("<H", raw, 22)[0] & 1:
            continue
        owner = struct.unpack_from("<Q", raw, 32)[0] & 0xFFFFFFFFFFFF or n
        if struct.unpack_from("<H", raw, 22)[0] & 2:
            folders.add(n)
        for kind, attr in attributes(raw):
            if kind == 0x30 and not attr[8]:
                value = attr[struct.unpack_from("<H", attr, 20)[0]:]
                parent = struct.unpack_from("<Q", value, 0)[0] & 0xFFFFFFFFFFFF
                length, space = value[64], value[65]
                if space != 2:   # the DOS 8.3 name, when there is a long one too
                    names[owner] = (parent, value[66:66 + 2 * length].decode("utf-16-le"))
            elif kind == 0x80 and attr[9] == 0:
                data_attrs.setdefault(owner, []).append(attr)

    def path(n):
        parts = []
        while n != 5 and n in names and len(parts) < 64:
            parent, name = names[n]
            parts.append(name)
            n = parent
        return "/".join(reversed(parts)) if n == 5 else None

    layout = {}
    for n, attrs in data_attrs.items():
        p = path(n)
        if p is None or n in folders or n < 24:
            continue
        size, runs = 0, []
        for attr in sorted(attrs, key=lambda a: struct.unpack_from("<Q", a, 16)[0] if a[8] else 0):
            if not attr[8]:
                continue   # resident: no run on the card
            if struct.unpack_from("<Q", attr, 16)[0] == 0:
                size = struct.unpack_from("<Q", attr, 48)[0]
            runs += runlist(attr)
        out, left = [], size
        for lcn, count in runs:
            n_bytes = min(left, count * csize)
            if n_bytes <= 0:
                break
            if lcn is not None:
                out.append((base + lcn * csize, n_bytes))
            left -= n_bytes
        layout[p] = merge(out)
    return layout


def camera_name(spec, n, kind):
    folder = f"DCIM/{100 + n // PER_FOLDER}{spec['folder']}"
    prefix = spec["clip"] if kind == "MOV" else spec["photo"]
    digits = 8 - len(prefix)
    return f"{folder}/{prefix}{(n + 1) % 10 ** digits:0{digits}d}.{'MP4' if kind == 'MOV' else 'JPG'}"


def make_card(media_path, kind, seed, out):
    spec = CARDS[kind]
    media, root = read_media(media_path)
    photos = [m for m in media if m[0] == "JPG"]
    clips = [m for m in media if m[0] == "MOV"]
    rng = random.Random(f"{kind}-{seed}")
    os.makedirs(out, exist_ok=True)
    image = os.path.join(out, "card.img")
    card = Card(spec, image, out, seed)
    files = []

    def shoot(phase):
        """Writes one batch: shots until the card is FULL."""
        free, total = card.free_bytes()
        room = free - (1 - FULL) * total
        batch = []
        misses = 0
        while misses < 20:
            item = rng.choice(clips if rng.random() < CLIP_SHARE else photos)
            rounded = -(-item[2] // spec["cluster"]) * spec["cluster"] + spec["cluster"]
            if rounded > room:
                misses += 1
                continue
            room -= rounded
            files.append({"name": camera_name(spec, len(files), item[0]), "type": item[0], "detail": item[1],
                          "length": item[2], "source": item[3], "phase": phase, "state": "live"})
            batch.append(files[-1])
        card.write([(f["name"], f["source"]) for f in batch])
        return batch

    live_runs = {}
    for phase in range(1, CYCLES + 1):
        card.open()
        try:
            if phase > 1:
                live = [f for f in files if f["state"] == "live"]
                doomed = rng.sample(live, round(len(live) * DELETE_SHARE))
                for f in doomed:
                    f["state"] = "deleted"
                card.delete([f["name"] for f in doomed])
            batch = shoot(phase)
        finally:
            card.close()
        live = [f for f in files if f["state"] == "live"]
        layout = card.layout([f["name"] for f in live])
        for f in batch:
            f["runs"] = layout[f["name"]]
        for f in live:
            if layout[f["name"]] != f["runs"]:
                raise SystemExit(f"{f['name']} moved on the card")
        check(image, batch)
        print(f"  cycle {phase}: {len(batch)} shot, {len(live)} on the card,"
              f" {sum(len(f['runs']) > 1 for f in batch)} of the new ones fragmented")

    before = image + ".before"
    shutil.copyfile(image, before)
    if spec["end"] == "format":
        card.format()
    else:
        card.open()
        try:
            card.delete([f["name"] for f in files if f["state"] == "live"])
        finally:
            card.close()
        for f in files:
            f["state"] = "deleted"
    touched = changed_sectors(before, image)
    os.unlink(before)
    write_truth(out, image, files, touched, root, spec, card.base)
    print(f"{image}: {len(files)} files shot, {sum(f['state'] == 'deleted' for f in files)} deleted,"
          f" then {spec['end']}: {sum(touched)} sectors rewritten")


def changed_sectors(before, after):
    """One byte a sector of the image: 1 where the two images differ."""
    size = os.path.getsize(after)
    out = bytearray(size // SECTOR)
    chunk = 4 * MIB
    with open(before, "rb") as a, open(after, "rb") as b:
        for at in range(0, size, chunk):
            x, y = a.read(chunk), b.read(chunk)
            if x == y:
                continue
            for s in range(0, len(y), SECTOR):
                if x[s:s + SECTOR] != y[s:s + SECTOR]:
                    out[(at + s) // SECTOR] = 1
    return out


def sectors_of(runs):
    for o, n in runs:
        yield from range(o // SECTOR, (o + n + SECTOR - 1) // SECTOR)


def write_truth(out, image, files, touched, root, spec, base):
    """truth.tsv and layout.json; the sources' paths from root."""
    owner = array("i", [-1]) * len(touched)
    for i, f in enumerate(files):   # in the order they were written: the last one holds a sector
        for s in sectors_of(f["runs"]):
            owner[s] = i
    with open(image, "rb") as fd:
        data = mmap.mmap(fd.fileno(), 0, prot=mmap.PROT_READ)
        entries = surviving_entries(data, base, spec, files)
        with open(os.path.join(out, "truth.tsv"), "w") as truth:
            truth.write("name\ttype\tsector\tlength\tstate\tstart_present\tintact\tcontiguous\tfragments"
                        "\tphase\tdetail\tsource\tentry\n")
            for i, f in enumerate(files):
                content = read_source(f["source"])
                start = f["runs"][0][0]
                own = [owner[s] == i and not touched[s] for s in sectors_of(f["runs"])]
                head = min(SECTOR, len(content))
                present = own[0] and data[start:start + head] == content[:head]
                intact = all(own) and b"".join(data[o:o + n] for o, n in f["runs"]) == content
                truth.write(f"{f['name']}\t{f['type']}\t{start // SECTOR}\t{f['length']}\t{f['state']}\t"
                            f"{int(present)}\t{int(intact)}\t{int(len(f['runs']) == 1)}\t{len(f['runs'])}\t"
                            f"{f['phase']}\t{f['detail']}\t{os.path.relpath(f['source'], root)}\t"
                            f"{int(f['name'] in entries)}\n")
        data.close()
    with open(os.path.join(out, "layout.json"), "w") as f:
        json.dump({f["name"]: f["runs"] for f in files}, f)


def surviving_entries(data, base, spec, files):
    """The names of files whose entry in the file system's own form is still on the card: a FAT
    short-name entry (live or deleted) or an exFAT stream and name entry pointing at the file's
    first cluster; an NTFS MFT record ("FILE") with the name; an ext4 directory entry with it."""
    fs, csize = spec["fs"], spec["cluster"]
    first = {f["name"].rpartition("/")[2]: f for f in files}
    wide = fs in ("exfat", "ntfs")
    found = set()
    for prefix in {spec["photo"], spec["clip"]}:
        needle = (prefix[1:] if fs == "fat32" else prefix).encode("utf-16-le" if wide else "ascii")
        at = data.find(needle, base)
        while at >= 0:
            name = entry_name(data, at, base, fs, prefix)
            f = first.get(name)
            if f and entry_points_at(data, at, base, fs, f, csize):
                found.add(f["name"])
            at = data.find(needle, at + 1)
    return found


def entry_name(data, at, base, fs, prefix):
    if fs == "fat32":
        raw = data[at - 1:at + 10]
        if (at - 1 - base) % 32 or len(raw) < 11:
            return None
        return (prefix[0] + raw[1:8].decode("latin-1")).rstrip() + "." + raw[8:11].decode("latin-1").rstrip()
    if fs == "exfat":
        if (at - 2 - base) % 32 or data[at - 2] not in (0xC1, 0x41) or data[at - 34] not in (0xC0, 0x40):
            return None
        return data[at:at + 2 * data[at - 31]].decode("utf-16-le", "replace")
    length = data[at - 2]
    if fs == "ntfs":
        return data[at:at + 2 * length].decode("utf-16-le", "replace")
    return data[at:at + length].decode("latin-1") if data[at - 1] == 1 else None


def entry_points_at(data, at, base, fs, f, csize):
    if fs == "fat32":
        e = data[at - 1:at + 31]
        cluster = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
        return struct.unpack_from("<I", e, 28)[0] == f["length"] and fat_cluster_of(data, base, f) == cluster
    if fs == "exfat":
        stream = data[at - 34:at - 2]
        heap = struct.unpack_from("<I", data, base + 88)[0] * SECTOR
        cluster = struct.unpack_from("<I", stream, 20)[0]
        return struct.unpack_from("<Q", stream, 24)[0] == f["length"] and \
            base + heap + (cluster - 2) * csize == f["runs"][0][0]
    if fs == "ntfs":
        rsize = 1024
        record = base + (at - base) // rsize * rsize
        return data[record:record + 4] == b"FILE"
    return True


def fat_cluster_of(data, base, f):
    bps, spc, reserved, nfats = struct.unpack_from("<HBHB", data, base + 11)
    fatsz = struct.unpack_from("<I", data, base + 36)[0]
    first_data = base + (reserved + nfats * fatsz) * bps
    return (f["runs"][0][0] - first_data) // (spc * bps) + 2


def check(image, files):
    """Every file just written must be on the image where the file system says it is."""
    with open(image, "rb") as fd:
        data = mmap.mmap(fd.fileno(), 0, prot=mmap.PROT_READ)
        bad = [f["name"] for f in files
               if b"".join(data[o:o + n] for o, n in f["runs"]) != read_source(f["source"])]
        data.close()
    if bad:
        raise SystemExit(f"{image}: {len(bad)} files differ from the image at their layout, e.g. {bad[:3]}")


# ---------------------------------------------------------------- deleted files cut in two

TWO_PIECE_MIB = 320
TWO_PIECE_FILES = 36


def make_two_piece(pool_path, seed, out):
    """Builds the FAT32 file system by hand over an mkfs.fat one: mtools cannot be told where
    to put a file, and here every piece's place is the point."""
    root = os.path.dirname(os.path.abspath(pool_path))
    packages_dir = os.path.join(root, "packages")
    photos, fillers = [], []
    for line in open(pool_path):
        media_set, kind, detail, size, rel = line.rstrip("\n").split("\t")
        path = os.path.join(packages_dir, rel)
        if detail.endswith("-cut"):
            continue
        if kind == "JPG" and 256 * 1024 <= int(size) <= PHOTO_BYTES[1]:
            photos.append((kind, detail, int(size), path))
        elif kind in ("PNG", "GIF", "BMP", "WAV", "MP3", "MID", "JPG") and 8192 <= int(size) <= 2 * MIB:
            fillers.append((kind, detail, int(size), path))
    rng = random.Random(f"two-piece-{seed}")
    os.makedirs(out, exist_ok=True)
    image = os.path.join(out, "card.img")
    run("truncate", "-s", f"{TWO_PIECE_MIB}M", image)
    run("mkfs.fat", "-F", "32", "-s", "8", "-n", "CARD", "-i", f"{seed:08X}", image)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
    run("mmd", "-i", image, "::/DCIM", "::/DCIM/100CANON", env=env)

    with open(image, "r+b") as fd:
        data = mmap.mmap(fd.fileno(), 0)
        bps, spc, reserved, nfats = struct.unpack_from("<HBHB", data, 11)
        fatsz = struct.unpack_from("<I", data, 36)[0]
        csize = bps * spc
        first_data = (reserved + nfats * fatsz) * bps
        clusters = (len(data) - first_data) // csize
        fats = [reserved * bps + k * fatsz * bps for k in range(nfats)]

        def fat_get(c):
            return struct.unpack_from("<I", data, fats[0] + 4 * c)[0] & 0x0FFFFFFF

        def fat_set(c, v):
            for at in fats:
                struct.pack_into("<I", data, at + 4 * c, v)

        def offset(c):
            return first_data + (c - 2) * csize

        folder = fat_layout_dirs(data, first_data, csize, fat_get)["DCIM/100CANON"]
        cursor = max(c for c in range(2, clusters + 2) if fat_get(c)) + 1
        slots = [offset(folder) + 64 + 32 * k for k in range(csize // 32 - 2)]
        files = []

        def place(chain, content):
            for k, c in enumerate(chain):
                piece = content[k * csize:(k + 1) * csize]
                data[offset(c):offset(c) + len(piece)] = piece

        def entry(name, chain, size, deleted):
            stem, ext = name.split(".")
            raw = bytearray(f"{stem:8}{ext:3}".encode("ascii"))
            stamp = struct.pack("<HH", 12 << 11, (2025 - 1980) << 9 | 6 << 5 | 1)   # 1 June 2025, 12:00
            raw += bytes([0x20, 0, 0]) + stamp + stamp[2:] + struct.pack("<H", chain[0] >> 16) + stamp
            raw += struct.pack("<HI", chain[0] & 0xFFFF, size)
            if deleted:
                raw[0] = 0xE5
            at = slots.pop(0)
            data[at:at + 32] = raw
            if not deleted:
                for a, b in zip(chain, chain[1:] + [0x0FFFFFFF]):
                    fat_set(a, b)

        def runs_of(chain, size):
            out_runs, left = [], size
            for c in chain:
                out_runs.append((offset(c), min(left, csize)))
                left -= csize
            return merge(out_runs)

        for k in range(TWO_PIECE_FILES):
            photo = rng.choice(photos)
            content = read_source(photo[3])
            count = -(-len(content) // csize)
            cut = max(1, min(count - 1, round(count * rng.uniform(0.1, 0.9))))
            gap = rng.choice([1, 2, 3, 8, 16, 64, 256])
            live_gap = k % 2 == 1
            name = f"IMG_{k + 1:04d}.JPG"
            first_piece = list(range(cursor, cursor + cut))
            gap_chain = list(range(cursor + cut, cursor + cut + gap))
            second_piece = list(range(cursor + cut + gap, cursor + count + gap))
            cursor += count + gap + rng.choice([0, 1, 4])
            chain = first_piece + second_piece
            place(chain, content)
            files.append({"name": f"DCIM/100CANON/{name}", "type": "JPG", "detail": f"cut at {cut} of {count},"
                          f" gap {gap} {'live' if live_gap else 'free'}", "length": len(content),
                          "source": photo[3], "state": "deleted", "phase": 1, "runs": runs_of(chain, len(content)),
                          "group": "gap-live" if live_gap else "gap-free"})
            entry(name, chain, len(content), True)
            if live_gap:
                # A file written after the photograph was deleted, into the gap, and its
                # end elsewhere when it is longer than the gap.
                filler = rng.choice(fillers)
                fcontent = read_source(filler[3])
                need = -(-len(fcontent) // csize)
                fchain = gap_chain[:need]
                if need > gap:
                    fchain += list(range(cursor, cursor + need - gap))
                    cursor += need - gap
                place(fchain, fcontent)
                gname = f"MVI_{k + 1:04d}.{'JPG' if filler[0] == 'JPG' else filler[0]}"
                entry(gname, fchain, len(fcontent), False)
                files.append({"name": f"DCIM/100CANON/{gname}", "type": filler[0], "detail": filler[1],
                              "length": len(fcontent), "source": filler[3], "state": "live", "phase": 2,
                              "runs": runs_of(fchain, len(fcontent)), "group": "in-gap"})
            else:
                # Free: what is left of an older deleted file, no file's start.
                old = read_source(rng.choice(photos)[3])
                at = min(len(old) - gap * csize, 3 * csize) if len(old) > gap * csize else 0
                place(gap_chain, old[at:at + gap * csize].ljust(gap * csize, b"\0"))
        struct.pack_into("<II", data, bps + 488, 0xFFFFFFFF, 0xFFFFFFFF)   # FSInfo: counts unknown
        data.flush()
        data.close()
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if fsck.returncode:
        raise SystemExit(f"{image}: fsck.fat finds faults:\n{fsck.stdout}{fsck.stderr}")
    live = [f for f in files if f["state"] == "live"]
    found = fat_layout(image)[0]
    if any(found.get(f["name"]) != f["runs"] for f in live):
        raise SystemExit(f"{image}: the live files are not where the FAT says")
    check(image, files)
    touched = bytearray(os.path.getsize(image) // SECTOR)
    spec = {"fs": "fat32", "cluster": csize, "photo": "IMG_", "clip": "MVI_"}
    write_truth(out, image, files, touched, root, spec, 0)
    with open(os.path.join(out, "groups.tsv"), "w") as f:
        f.writelines(f"{x['name']}\t{x['group']}\n" for x in files)
    print(f"{image}: {TWO_PIECE_FILES} deleted photographs in two pieces, {len(live)} live files in gaps")


def fat_layout_dirs(data, first_data, csize, fat_get):
    """folder path -> first cluster, for the folders of a FAT32 image (one cluster each)."""
    out = {}

    def walk(cluster, prefix):
        raw = data[first_data + (cluster - 2) * csize:first_data + (cluster - 1) * csize]
        for i in range(0, len(raw), 32):
            e = raw[i:i + 32]
            if e[0] == 0:
                return
            name = e[0:8].decode("latin-1").rstrip()
            if e[0] == 0xE5 or e[11] == 0x0F or not e[11] & 0x10 or name in (".", ".."):
                continue
            first = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
            out[prefix + name] = first
            walk(first, prefix + name + "/")

    walk(struct.unpack_from("<I", data, 44)[0], "")
    return out


if __name__ == "__main__":
    if sys.argv[1:2] == ["media"]:
        make_media(sys.argv[2], sys.argv[3:])
    elif sys.argv[1:2] == ["card"]:
        make_card(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif sys.argv[1:2] == ["two-piece"]:
        make_two_piece(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        raise SystemExit(__doc__)
