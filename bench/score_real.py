#!/usr/bin/env python3
"""Scores carvers on the real-media cards of make_real_card.py.

    score_real.py pool POOL.tsv
        What the two sets of media hold: files and megabytes per type and set.

    score_real.py score TRUTH.tsv PACKAGES_DIR LABEL TOOL FINDS RESULT SECONDS RUN_DIR
        TOOL "brindlewick": FINDS is the --json output, RESULT the --recover folder.
        TOOL "photorec": FINDS and RESULT are the folder holding photorec.N/, whose
        files are named f<sector>[_name].<ext>. Writes RUN_DIR/LABEL.json (the
        figures) and RUN_DIR/LABEL.finds.tsv (every find: where it is on the card,
        and whether the recovered file is exact), and prints one line.

    score_real.py names TRUTH.tsv PACKAGES_DIR FINDS RESULT LOG COLD_LOG RUN_DIR FS
        FINDS is the --json output of a run with --deep --original-names, RESULT
        its --recover folder, LOG its standard error. Of the media files whose
        start is present, deleted and live apart: how many finds at their start
        carry their original name (on FAT a deleted short name's first character
        is "_"), and how many of those were saved byte-exact under that name;
        and the time of the file-system index against the rest of the deep
        scan's, from the page cache (LOG) and from the disk (COLD_LOG, a deep
        scan of the card evicted from the cache). Writes
        RUN_DIR/names.figures.json and prints one line.

    score_real.py report SET ROOT FS...
        Prints the tables of one set of cards from the figures of the last run.

Figures: a start is the first sector of a media file that still holds the
file's first bytes ("start present"), live or deleted. recall = starts found /
starts present; precision = finds at a start present (of any type) / all finds;
byte-exact = recovered files identical to the original / starts present, and
over the intact, contiguous files alone; intact missed = intact files (every
byte still where it was written) whose start was not found. A find at the start
of a filler file (Ogg, SVG, text...) or anywhere else is a false find; the
tables say where the false finds are: at a filler's start, at the start of a
later piece of a fragmented file (fragment-start), inside a file whose start is
still there (inside), in what is left of a deleted file whose start was written
over (remnant, overwritten-start), or in no file at all (outside).
"""
import glob
import hashlib
import json
import os
import re
import struct
import sys
from array import array
from make_real_card import exfat_geometry

SECTOR = 512


def read_truth(path):
    rows = []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            for key in ("sector", "length", "start_present", "intact", "contiguous", "fragments", "phase", "entry"):
                if key in row:
                    row[key] = int(row[key])
            rows.append(row)
    return rows


def pool_summary(pool_path):
    sets = {}
    for line in open(pool_path):
        media_set, kind, detail, size, rel = line.rstrip("\n").split("\t")
        s = sets.setdefault(media_set, {})
        entry = s.setdefault(kind, [0, 0, {}, 0])
        entry[0] += 1
        entry[1] += int(size)
        package = rel.split("/")[0]
        entry[2][package] = entry[2].get(package, 0) + 1
        if detail.startswith("exif"):
            entry[3] += 1
    print("\nMedia pool (distinct files; a card deals them out again under new names when it runs out)")
    print(f"{'type':6} {'tuning':>7} {'MB':>6} {'heldout':>8} {'MB':>6}  packages")
    kinds = sorted({k for s in sets.values() for k in s})
    for kind in kinds:
        t = sets.get("tuning", {}).get(kind, [0, 0, {}, 0])
        h = sets.get("heldout", {}).get(kind, [0, 0, {}, 0])
        packages = {}
        for e in (t, h):
            for p, n in e[2].items():
                packages[p] = packages.get(p, 0) + n
        exif = f" (camera Exif JPEGs: {t[3]} + {h[3]})" if kind == "JPG" else ""
        listed = ", ".join(f"{p} {n}" for p, n in sorted(packages.items(), key=lambda x: -x[1]))
        print(f"{kind:6} {t[0]:7} {t[1] / 1e6:6.1f} {h[0]:8} {h[1] / 1e6:6.1f}  {listed}{exif}")


# ---------------------------------------------------------------- one carver on one card

def read_finds(tool, finds, result):
    """[(sector, type, recovered path)]"""
    out = []
    if tool == "brindlewick":
        for line in open(finds):
            line = line.strip()
            if line.startswith("{"):
                find = json.loads(line)
                out.append((find["sector"], find["type"], os.path.join(result, find["name"])))
    else:
        for path in glob.glob(os.path.join(result, "photorec.*", "*")):
            m = re.match(r"^f(\d+)(?:_[^.]*)?\.(\w+)$", os.path.basename(path))
            if m and os.path.isfile(path):
                out.append((int(m.group(1)), m.group(2).upper(), path))
    return sorted(out)


def file_hash(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def score(truth_path, packages_dir, label, tool, finds_path, result, seconds, run_dir):
    rows = read_truth(truth_path)
    card_dir = os.path.dirname(truth_path)
    layout = json.load(open(os.path.join(card_dir, "layout.json")))
    sectors = os.path.getsize(os.path.join(card_dir, "card.img")) // SECTOR
    # Which file's bytes each sector was last written with (-1: none of ours).
    owner = array("i", [-1]) * sectors
    for i in sorted(range(len(rows)), key=lambda i: rows[i]["phase"]):
        for offset, length in layout[rows[i]["name"]]:
            for s in range(offset // SECTOR, (offset + length + SECTOR - 1) // SECTOR):
                owner[s] = i
    starts = {r["sector"]: i for i, r in enumerate(rows) if r["start_present"] and r["type"] != "OTHER"}
    filler = {r["sector"]: i for i, r in enumerate(rows) if r["start_present"] and r["type"] == "OTHER"}

    finds = read_finds(tool, finds_path, result)
    found = {}
    hashes = {}
    lines = []
    false_by_type = {}
    false_by_place = {}
    for sector, kind, path in finds:
        exists = os.path.exists(path)
        size = os.path.getsize(path) if exists else -1
        if sector in starts:
            i = starts[sector]
            r = rows[i]
            exact = False
            if size == r["length"]:
                src = os.path.join(packages_dir, r["source"])
                if src not in hashes:
                    hashes[src] = file_hash(src)
                exact = file_hash(path) == hashes[src]
            found[i] = (kind, exact)
            verdict, name, offset = "start", r["name"], 0
        else:
            false_by_type[kind] = false_by_type.get(kind, 0) + 1
            exact = False
            if sector in filler:
                verdict, name, offset = "filler-start", rows[filler[sector]]["name"], 0
            elif sector < sectors and owner[sector] >= 0:
                i = owner[sector]
                offset, at, fragment = None, 0, False
                for k, (o, n) in enumerate(layout[rows[i]["name"]]):
                    if o <= sector * SECTOR < o + n:
                        offset = at + sector * SECTOR - o
                        fragment = k > 0 and o == sector * SECTOR
                    at += n
                name = rows[i]["name"]
                if rows[i]["sector"] == sector:
                    verdict = "overwritten-start"   # the start of a deleted file, written over
                elif not rows[i]["start_present"]:
                    verdict = "remnant"             # inside what is left of a deleted file
                elif fragment:
                    verdict = "fragment-start"      # where a later piece of a fragmented file begins
                else:
                    verdict = "inside"              # inside a file whose start is still there
            else:
                verdict, name, offset = "outside", "", ""
        if verdict != "start":
            place = verdict if verdict in ("filler-start", "outside") else f"{verdict} {truth_type_of(rows, owner, sector, sectors)}"
            false_by_place[place] = false_by_place.get(place, 0) + 1
        truth_type = rows[owner[sector]]["type"] if sector < sectors and owner[sector] >= 0 else ""
        state = rows[owner[sector]]["state"] if sector < sectors and owner[sector] >= 0 else ""
        lines.append(f"{sector}\t{kind}\t{verdict}\t{name}\t{truth_type}\t{state}\t{offset}\t{size}\t{int(exact)}")
    with open(os.path.join(run_dir, f"{label}.finds.tsv"), "w") as f:
        f.write("sector\tfound_type\tverdict\tfile\tfile_type\tfile_state\toffset_in_file\trecovered_bytes\texact\n")
        f.write("\n".join(lines) + "\n")

    per_type = {}
    missed_intact = []
    for i, r in enumerate(rows):
        if r["type"] == "OTHER" or not r["start_present"]:
            continue
        t = per_type.setdefault(r["type"], {"present": 0, "found": 0, "exact": 0, "ic": 0, "ic_exact": 0,
                                            "intact": 0, "intact_missed": 0, "wrong_type": 0})
        t["present"] += 1
        ic = r["intact"] and r["contiguous"]
        t["ic"] += ic
        t["intact"] += r["intact"]
        if i in found:
            t["found"] += 1
            t["exact"] += found[i][1]
            t["ic_exact"] += ic and found[i][1]
            t["wrong_type"] += found[i][0] != r["type"] and not (tool == "photorec")
        elif r["intact"]:
            t["intact_missed"] += 1
            missed_intact.append(f"{r['sector']}\t{r['type']}\t{r['detail']}\t{r['state']}\t{r['name']}\t{r['source']}")
    with open(os.path.join(run_dir, f"{label}.missed.tsv"), "w") as f:
        f.write("sector\ttype\tdetail\tstate\tname\tsource\n" + "\n".join(missed_intact) + "\n")
    figures = {"label": label, "seconds": float(seconds), "finds": len(finds),
               "false": sum(false_by_type.values()), "false_by_type": false_by_type,
               "false_by_place": false_by_place, "per_type": per_type}
    json.dump(figures, open(os.path.join(run_dir, f"{label}.json"), "w"), indent=1)
    s = totals(figures)
    print(f"  {os.path.basename(card_dir):16} {label:13} recall {s['recall']:.3f}  precision {s['precision']:.3f}"
          f"  byte-exact {s['exact_share']:.3f}  intact missed {s['intact_missed']}  {float(seconds):.1f} s")


def truth_type_of(rows, owner, sector, sectors):
    return rows[owner[sector]]["type"] if sector < sectors and owner[sector] >= 0 else "?"


def totals(figures):
    s = {k: 0 for k in ("present", "found", "exact", "ic", "ic_exact", "intact_missed")}
    for t in figures["per_type"].values():
        for k in s:
            s[k] += t[k]
    s["finds"] = figures["finds"]
    s["false"] = figures["false"]
    s["seconds"] = figures["seconds"]
    return derive(s)


def derive(s):
    s["recall"] = s["found"] / s["present"] if s["present"] else 0
    s["precision"] = (s["finds"] - s["false"]) / s["finds"] if s["finds"] else 0
    s["exact_share"] = s["exact"] / s["present"] if s["present"] else 0
    s["ic_share"] = s["ic_exact"] / s["ic"] if s["ic"] else 0
    return s


# ---------------------------------------------------------------- original names

def name_matches(found, truth, fs, deleted):
    # After a quick format the root folder is a new one: the folders the old
    # root named (DCIM) are gone from the path, the ones below it are not.
    parts = truth.split("/")
    return any(name_matches_whole(found, "/".join(parts[i:]), fs, deleted) for i in range(len(parts)))


def name_matches_whole(found, truth, fs, deleted):
    if found == truth:
        return True
    # A deleted FAT directory entry has lost its short name's first character.
    folder, _, base = truth.rpartition("/")
    return fs.startswith("fat") and deleted and found == (folder + "/" if folder else "") + "_" + base[1:]


def deleted_entries(image, fs):
    """The paths of the deleted file entries still in the folders of a FAT or exFAT image (a
    deleted FAT short name with "_" for its first character); None for another file system."""
    with open(image, "rb") as f:
        data = f.read()
    out = set()
    if fs.startswith("fat"):
        bps, spc, reserved, nfats, root_entries, total16 = struct.unpack_from("<HBHBHH", data, 11)
        fatsz = struct.unpack_from("<H", data, 22)[0] or struct.unpack_from("<I", data, 36)[0]
        total = total16 or struct.unpack_from("<I", data, 32)[0]
        root_sectors = (root_entries * 32 + bps - 1) // bps
        first_data = reserved + nfats * fatsz + root_sectors
        bits = 32 if (total - first_data) // spc >= 65525 else 16
        fat = array("I" if bits == 32 else "H")
        fat.frombytes(data[reserved * bps: (reserved + fatsz) * bps])
        end = 0x0FFFFFF8 if bits == 32 else 0xFFF8

        def folder(first):
            raw, c = b"", first
            while 2 <= c < end and len(raw) < 64 << 20:
                o = (first_data + (c - 2) * spc) * bps
                raw += data[o:o + spc * bps]
                c = fat[c] & (0x0FFFFFFF if bits == 32 else 0xFFFF)
            return raw

        def walk(raw, prefix):
            long_name = []
            for i in range(0, len(raw) - 31, 32):
                e = raw[i:i + 32]
                if e[0] == 0:
                    return
                if e[11] == 0x0F:
                    long_name.insert(0, (e[1:11] + e[14:26] + e[28:32]).decode("utf-16-le", "replace"))
                    continue
                name = "".join(long_name).split("\0")[0]
                long_name = []
                short = e[0:8].decode("latin-1").rstrip()
                ext = e[8:11].decode("latin-1").rstrip()
                if short in (".", "..") or e[11] & 0x08:
                    continue
                if e[0] == 0xE5:
                    out.add(prefix + (name or "_" + short[1:] + ("." + ext if ext else "")))
                elif e[11] & 0x10:
                    first = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
                    walk(folder(first), prefix + (name or short) + "/")

        if bits == 32:
            walk(folder(struct.unpack_from("<I", data, 44)[0]), "")
        else:
            start = (reserved + nfats * fatsz) * bps
            walk(data[start:start + root_sectors * bps], "")
        return out
    if fs == "exfat":
        bps, csize, fat, heap_offset, cluster_count, root = exfat_geometry(data)

        def read(first, length, contiguous):
            count = (length + csize - 1) // csize if contiguous else cluster_count
            raw, c = b"", first
            for _ in range(count):
                if not 2 <= c < cluster_count + 2:
                    break
                o = heap_offset * bps + (c - 2) * csize
                raw += data[o:o + csize]
                c = c + 1 if contiguous else fat[c]
            return raw

        def walk(raw, prefix):
            for i in range(0, len(raw) - 63, 32):
                kind = raw[i]
                if kind == 0:
                    return
                if kind not in (0x85, 0x05):
                    continue
                secondary = raw[i + 1]
                stream = raw[i + 32:i + 64]
                name = b"".join(raw[i + 32 * k + 2:i + 32 * k + 32] for k in range(2, secondary + 1))
                name = name.decode("utf-16-le", "replace")[:stream[3]]
                if kind == 0x05:
                    out.add(prefix + name)
                elif struct.unpack_from("<H", raw, i + 4)[0] & 0x10:
                    walk(read(struct.unpack_from("<I", stream, 20)[0], struct.unpack_from("<Q", stream, 24)[0],
                              bool(stream[1] & 2)), prefix + name + "/")

        walk(read(root, 0, False), "")
        return out
    return None


def saved_names(finds):
    """The file each find was saved as: its original name, a free "name (N).ext" on a clash."""
    taken = {}
    out = []
    for find in finds:
        if "file" not in find:
            out.append(find["name"])
            continue
        base = find["file"].rpartition("/")[2]
        taken[base] = taken.get(base, 0) + 1
        stem, dot, ext = base.rpartition(".")
        if not dot:
            stem, ext = base, ""
        k = taken[base] - 1
        out.append(base if k == 0 else f"{stem} ({k}){dot}{ext}")
    return out


def index_and_scan_seconds(log_path):
    log = open(log_path).read()
    index = re.search(r"File system: .*, (\d+) files (?:read|listed) in ([\d.]+) s", log)
    scan = re.search(r"Scanned \d+ of \d+ sectors .* in ([\d.]+) s", log)
    return (int(index.group(1)) if index else 0, float(index.group(2)) if index else 0.0,
            float(scan.group(1)) if scan else 0.0)


def names(truth_path, packages_dir, finds_path, result, log_path, cold_log_path, run_dir, fs):
    rows = read_truth(truth_path)
    finds = [json.loads(line) for line in open(finds_path) if line.startswith("{")]
    saved = dict(zip((f["sector"] for f in finds), zip(finds, saved_names(finds))))
    figures = {}
    # A truth with an entry column says itself whose entry is left on the card.
    entries = None if rows and "entry" in rows[0] else \
        deleted_entries(os.path.join(os.path.dirname(truth_path), "card.img"), fs)
    for state in ("deleted", "live"):
        present = named = exact = kept = kept_named = kept_exact = 0
        for r in rows:
            if r["type"] == "OTHER" or not r["start_present"] or r["state"] != state:
                continue
            present += 1
            # A deleted file's entry that files written after took over: no
            # file-system reader can name it.
            has_entry = r["entry"] if "entry" in r else state == "live" or entries is None or \
                r["name"] in entries or \
                any(name_matches(e, r["name"], fs, True) for e in entries if e.endswith(r["name"][-8:]))
            kept += has_entry
            find, name = saved.get(r["sector"], (None, None))
            if not find or "file" not in find or not name_matches(find["file"], r["name"], fs, state == "deleted"):
                continue
            named += 1
            kept_named += has_entry
            path = os.path.join(result, name)
            if os.path.exists(path) and os.path.getsize(path) == r["length"] and \
                    file_hash(path) == file_hash(os.path.join(packages_dir, r["source"])):
                exact += 1
                kept_exact += has_entry
        figures[state] = {"present": present, "named": named, "exact": exact, "kept": kept,
                          "kept_named": kept_named, "kept_exact": kept_exact}
    figures["files"], figures["index_s"], figures["scan_s"] = index_and_scan_seconds(log_path)
    _, figures["index_cold_s"], figures["scan_cold_s"] = index_and_scan_seconds(cold_log_path)
    json.dump(figures, open(os.path.join(run_dir, "names.figures.json"), "w"), indent=1)
    d = figures["deleted"]
    print(f"  {os.path.basename(os.path.dirname(truth_path)):16} {'names':13} deleted with start {d['present']}:"
          f" named {share(d['named'], d['present'])}, byte-exact under it {share(d['exact'], d['present'])};"
          f" entry still in its folder {d['kept']}, named {share(d['named'], d['kept'])};"
          f" index {figures['index_s']:.3f} s of the deep scan's {figures['scan_s']:.3f} s (from the disk:"
          f" {figures['index_cold_s']:.3f} of {figures['scan_cold_s']:.3f} s)")


def share(part, whole):
    return f"{part} ({part / whole:.3f})" if whole else f"{part} (-)"


def names_report(media_set, root, filesystems):
    print(f"\nOriginal names, {media_set} (brindlewick-carve --deep --original-names): media files whose start"
          " is present; named: a find at the start carries the file's name; exact: saved byte-exact under it;"
          " index: the file-system index's time, and its share of the rest of the deep scan (scan s includes"
          " it), from the page cache and from the disk; entry: the"
          " deleted file's directory entry is still in its folder (not taken over by a file written after),"
          " of them named")
    print(f"{'card':8} {'state':8} {'starts':>6} {'named':>6} {'share':>6} {'exact':>6} {'share':>6} "
          f"{'entry':>6} {'named':>6} {'files':>6} {'index s':>8} {'scan s':>7} {'index/scan':>10} "
          f"{'disk:':>5} {'index s':>8} {'scan s':>7} {'index/scan':>10}")
    for fs in filesystems:
        path = os.path.join(root, "runs", f"{media_set}-{fs}", "names.figures.json")
        if not os.path.exists(path):
            continue
        fig = json.load(open(path))
        rest = fig["scan_s"] - fig["index_s"]
        cold_rest = fig.get("scan_cold_s", 0) - fig.get("index_cold_s", 0)
        for state in ("deleted", "live"):
            t = fig[state]
            p = t["present"] or 1
            timing = (f" {fig['files']:6} {fig['index_s']:8.3f} {fig['scan_s']:7.3f} "
                      f"{fig['index_s'] / rest if rest > 0 else 0:10.3f} {'':5} "
                      f"{fig.get('index_cold_s', 0):8.3f} {fig.get('scan_cold_s', 0):7.3f} "
                      f"{fig.get('index_cold_s', 0) / cold_rest if cold_rest > 0 else 0:10.3f}"
                      ) if state == "deleted" else ""
            k = t.get("kept", 0)
            print(f"{fs:8} {state:8} {t['present']:6} {t['named']:6} {t['named'] / p:6.3f} {t['exact']:6} "
                  f"{t['exact'] / p:6.3f} {k:6} {t['named'] / k if k else 0:6.3f}{timing}")


# ---------------------------------------------------------------- the tables

CARVERS = [("ours-standard", "brindlewick-carve --standard --size 2000 --recover"),
           ("ours-deep", "brindlewick-carve --deep --size 2000 --recover"),
           ("photorec", "PhotoRec, whole card, every type")]


def report(media_set, root, filesystems):
    print(f"\n==== {media_set} cards ({' '.join(filesystems)}) ====")
    print(f"{'card':8} {'written':>7} {'media':>6} {'deleted':>7} {'after':>6} {'present':>7} {'intact':>6} "
          f"{'deleted-present':>15} {'fragmented':>10}")
    for fs in filesystems:
        path = os.path.join(root, "cards", f"{media_set}-{fs}", "truth.tsv")
        if not os.path.exists(path):
            continue
        rows = read_truth(path)
        media = [r for r in rows if r["type"] != "OTHER"]
        print(f"{fs:8} {len(rows):7} {len(media):6} {sum(r['state'] == 'deleted' for r in rows):7} "
              f"{sum(r['phase'] == 2 for r in rows):6} {sum(r['start_present'] for r in media):7} "
              f"{sum(r['intact'] for r in media):6} "
              f"{sum(r['start_present'] and r['state'] == 'deleted' for r in media):15} "
              f"{sum(r['fragments'] > 1 for r in media):10}")
    print("(written: files ever written, filler included; media: of our types; after: written after the"
          " deletions; present, intact, fragmented: media files)\n")
    head = (f"{'card':8} {'carver':13} {'starts':>6} {'found':>6} {'recall':>6} {'finds':>6} {'false':>6} "
            f"{'precis':>6} {'exact':>6} {'b-exact':>7} {'ic':>5} {'ic-exact':>8} {'intact':>6} {'secs':>6}")
    print("starts: starts present; b-exact: exact / starts; ic: intact contiguous files, ic-exact: share of them"
          " exact; intact: intact files missed; mistyped (by type): found at the start under another type")
    print(head)
    sums = {}
    for fs in filesystems:
        for label, _ in CARVERS:
            path = os.path.join(root, "runs", f"{media_set}-{fs}", f"{label}.json")
            if not os.path.exists(path):
                continue
            fig = json.load(open(path))
            s = totals(fig)
            print(row(fs, label, s))
            agg = sums.setdefault(label, {"per_type": {}, "finds": 0, "false": 0, "seconds": 0,
                                          "false_by_type": {}, "false_by_place": {}})
            for k, v in fig["false_by_place"].items():
                agg["false_by_place"][k] = agg["false_by_place"].get(k, 0) + v
            agg["finds"] += fig["finds"]
            agg["false"] += fig["false"]
            agg["seconds"] += fig["seconds"]
            for k, v in fig["false_by_type"].items():
                agg["false_by_type"][k] = agg["false_by_type"].get(k, 0) + v
            for kind, t in fig["per_type"].items():
                a = agg["per_type"].setdefault(kind, {k: 0 for k in t})
                for k, v in t.items():
                    a[k] += v
    for label, _ in CARVERS:
        if label in sums:
            print(row("all", label, totals(sums[label])))
    names_report(media_set, root, filesystems)
    for label, what in CARVERS:
        if label not in sums:
            continue
        agg = sums[label]
        print(f"\n{media_set}, {label} ({what}), by type over all {len(filesystems)} cards")
        print(f"{'type':5} {'starts':>6} {'found':>6} {'recall':>6} {'exact':>6} {'b-exact':>7} {'ic':>5} "
              f"{'ic-exact':>8} {'intact':>6} {'false':>6}" + ("" if label == "photorec" else f" {'mistyped':>8}"))
        for kind in sorted(set(agg["per_type"]) | set(agg["false_by_type"])):
            t = agg["per_type"].get(kind, {"present": 0, "found": 0, "exact": 0, "ic": 0, "ic_exact": 0,
                                           "intact_missed": 0, "wrong_type": 0})
            p = t["present"]
            line = (f"{kind:5} {p:6} {t['found']:6} {t['found'] / p if p else 0:6.3f} {t['exact']:6} "
                    f"{t['exact'] / p if p else 0:7.3f} {t['ic']:5} {t['ic_exact'] / t['ic'] if t['ic'] else 0:8.3f} "
                    f"{t['intact_missed']:6} {agg['false_by_type'].get(kind, 0):6}")
            if label != "photorec":
                line += f" {t['wrong_type']:8}"
            print(line)
        places = sorted(agg["false_by_place"].items(), key=lambda x: -x[1])
        print("false finds by where they are: " + (", ".join(f"{k} {v}" for k, v in places) or "none"))


def row(card, label, s):
    return (f"{card:8} {label:13} {s['present']:6} {s['found']:6} {s['recall']:6.3f} {s['finds']:6} "
            f"{s['false']:6} {s['precision']:6.3f} {s['exact']:6} {s['exact_share']:7.3f} {s['ic']:5} "
            f"{s['ic_share']:8.3f} {s['intact_missed']:6} {s['seconds']:6.1f}")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "pool":
        pool_summary(sys.argv[2])
    elif command == "score":
        score(*sys.argv[2:10])
    elif command == "names":
        names(*sys.argv[2:10])
    elif command == "report":
        report(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        raise SystemExit(__doc__)
