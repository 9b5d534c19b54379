#!/usr/bin/env python3
"""Scores a carver's finds on the accuracy card against its ground truth.

    score_accuracy.py TRUTH.tsv FILES_DIR TOOL RESULT [SECONDS]

TOOL is "brindlewick" (RESULT: a folder with finds.json, the --json output, and
the recovered files), "photorec" (RESULT: its output folder, files named
f<sector>.<ext>) or "foremost" (RESULT: its output folder, files named
<sector>.<ext> in folders by type). Prints recall, false finds, precision and
the share of recovered files that are byte-exact copies, per type and in all.
"""
import glob
import json
import os
import re
import sys

truth_path, files_dir, tool, result = sys.argv[1:5]
seconds = float(sys.argv[5]) if len(sys.argv) > 5 else None

truth = {}  # start sector -> (name, type, length)
for line in open(truth_path):
    name, kind, sector, length, _ = line.rstrip("\n").split("\t")
    truth[int(sector)] = (name, kind, int(length))

# Each find: sector -> (type, recovered path or None)
finds = {}
if tool == "brindlewick":
    for line in open(os.path.join(result, "finds.json")):
        find = json.loads(line)
        finds[find["sector"]] = (find["type"], os.path.join(result, find["name"]))
else:
    pattern = r"^f(\d+)\.(\w+)$" if tool == "photorec" else r"^(\d+)\.(\w+)$"
    for path in glob.glob(os.path.join(result, "**", "*"), recursive=True):
        match = re.match(pattern, os.path.basename(path))
        if match and os.path.isfile(path):
            finds[int(match.group(1))] = (match.group(2).upper(), path)

kinds = sorted({kind for _, kind, _ in truth.values()})
rows = {kind: {"planted": 0, "found": 0, "exact": 0, "false": 0} for kind in kinds}
for sector, (name, kind, length) in truth.items():
    rows[kind]["planted"] += 1
    if sector in finds:
        rows[kind]["found"] += 1
        path = finds[sector][1]
        if path and os.path.exists(path):
            planted = open(os.path.join(files_dir, name), "rb").read()
            if open(path, "rb").read() == planted:
                rows[kind]["exact"] += 1
false_finds = {}
for sector, (kind, _) in finds.items():
    if sector not in truth:
        false_finds[kind] = false_finds.get(kind, 0) + 1

print(f"\n{tool}" + (f" ({seconds:.2f} s)" if seconds is not None else ""))
print(f"{'type':6} {'planted':>8} {'found':>6} {'recall':>7} {'exact':>6}")
for kind in kinds:
    r = rows[kind]
    print(f"{kind:6} {r['planted']:8} {r['found']:6} {r['found'] / r['planted']:7.2f} {r['exact']:6}")
planted = sum(r["planted"] for r in rows.values())
found = sum(r["found"] for r in rows.values())
exact = sum(r["exact"] for r in rows.values())
false_total = sum(false_finds.values())
precision = found / (found + false_total) if found + false_total else 0
print(f"{'all':6} {planted:8} {found:6} {found / planted:7.2f} {exact:6}")
print(f"false finds: {false_total} ({', '.join(f'{k} {v}' for k, v in sorted(false_finds.items())) or 'none'})")
print(f"recall {found / planted:.3f}  precision {precision:.3f}  byte-exact {exact / max(found, 1):.3f}")
