#!/usr/bin/env python3
"""The tables of bench/formatted-card-bench.sh, from what score_real.py wrote for each card.

    score_formatted.py report ROOT CARD...
        ROOT/formatted/<card>/ holds the card's truth.tsv (and groups.tsv for the
        card of deleted files cut in two), ROOT/formatted-runs/<card>/ the figures
        and finds of each carver (score_real.py score and names) and deep.json,
        our --json output, for the "complete" field.

Figures, over the media files (not the files written into the gaps):
starts: files whose first sector still holds their first bytes; recall: starts
found; precision: finds at a start / all finds; exact: recovered byte-exact /
starts; frag: fragmented files whose every byte is still on the card, frag-exact
the share of them recovered byte-exact; named (ours with --original-names): of
the files whose entry is still on the card (entry), deleted before the last step
or live until it, how many came back under their name, and byte-exact under it;
non-exact: recovered files that are not the original byte for byte (false finds
too), unmarked: of them, those whose --json line lacks "complete": false (all of
PhotoRec's: it marks none).
"""
import json
import os
import sys

from score_real import read_truth

CARVERS = [("ours-deep", "ours"), ("photorec", "PhotoRec")]


def finds_of(run_dir, label):
    path = os.path.join(run_dir, f"{label}.finds.tsv")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def unmarked_of(run_dir, label, finds):
    """How many non-exact copies lack "complete": false, and whether the field was seen at all."""
    non_exact = [f for f in finds if f["exact"] != "1"]
    if label == "photorec":
        return len(non_exact), len(non_exact), False
    marks = {}
    seen = False
    for line in open(os.path.join(run_dir, "deep.json")):
        if line.startswith("{"):
            find = json.loads(line)
            seen = seen or "complete" in find
            marks.setdefault(find["sector"], []).append(find.get("complete", True) is False)
    unmarked = 0
    for f in non_exact:
        flags = marks.get(int(f["sector"]), [])
        unmarked += not (flags.pop(0) if flags else False)
    return len(non_exact), unmarked, seen


def card_figures(root, card, label):
    truth = read_truth(os.path.join(root, "formatted", card, "truth.tsv"))
    run_dir = os.path.join(root, "formatted-runs", card)
    finds = finds_of(run_dir, label)
    if finds is None:
        return None
    figures = json.load(open(os.path.join(run_dir, f"{label}.json")))
    groups = group_of(root, card)
    media = [r for r in truth if r["type"] != "OTHER" and groups.get(r["name"]) != "in-gap"]
    exact = {f["file"] for f in finds if f["verdict"] == "start" and f["exact"] == "1"}
    found = {f["file"] for f in finds if f["verdict"] == "start"}
    starts = [r for r in media if r["start_present"]]
    frag = [r for r in media if r["fragments"] > 1 and r["intact"]]
    non_exact, unmarked, seen = unmarked_of(run_dir, label, finds)
    at_start = sum(f["verdict"] == "start" for f in finds)
    out = {"starts": len(starts), "found": sum(r["name"] in found for r in starts),
           "exact": sum(r["name"] in exact for r in starts), "finds": len(finds), "at_start": at_start,
           "frag": len(frag), "frag_exact": sum(r["name"] in exact for r in frag),
           "non_exact": non_exact, "unmarked": unmarked, "marks_seen": seen, "seconds": figures["seconds"],
           "groups": {}}
    for group in ("gap-free", "gap-live"):
        rows = [r for r in media if groups.get(r["name"]) == group and r["intact"]]
        if rows:
            out["groups"][group] = (len(rows), sum(r["name"] in exact for r in rows))
    names = os.path.join(run_dir, "names.figures.json")
    if label == "ours-deep" and os.path.exists(names):
        out["names"] = json.load(open(names))
    return out


def group_of(root, card):
    path = os.path.join(root, "formatted", card, "groups.tsv")
    if not os.path.exists(path):
        return {}
    return dict(line.rstrip("\n").split("\t") for line in open(path))


def share(part, whole):
    return f"{part / whole:.3f}" if whole else "-"


def report(root, cards):
    print("\n==== Camera cards as people use them, then quick-formatted ====")
    print(f"{'card':18} {'files':>5} {'deleted':>7} {'live':>5} {'starts':>6} {'intact':>6} {'fragmented':>10}"
          f" {'entry':>5}")
    for card in cards:
        path = os.path.join(root, "formatted", card, "truth.tsv")
        if not os.path.exists(path):
            continue
        rows = [r for r in read_truth(path) if group_of(root, card).get(r["name"]) != "in-gap"]
        print(f"{card:18} {len(rows):5} {sum(r['state'] == 'deleted' for r in rows):7}"
              f" {sum(r['state'] == 'live' for r in rows):5} {sum(r['start_present'] for r in rows):6}"
              f" {sum(r['intact'] for r in rows):6} {sum(r['fragments'] > 1 and r['intact'] for r in rows):10}"
              f" {sum(r.get('entry', 0) for r in rows):5}")
    print("(live: on the card until the format or the delete-all; fragmented: intact files in more than one"
          " piece; entry: its directory entry, MFT record or inode's entry still on the card)\n")
    print(f"{'card':18} {'carver':8} {'starts':>6} {'recall':>6} {'finds':>5} {'precis':>6} {'exact':>6}"
          f" {'frag':>4} {'frag-ex':>7} {'del entry':>9} {'named':>6} {'exact':>6} {'live entry':>10}"
          f" {'named':>6} {'exact':>6} {'non-ex':>6} {'unmark':>6} {'secs':>6}")
    seen_marks = False
    for card in cards:
        for label, carver in CARVERS:
            fig = card_figures(root, card, label)
            if fig is None:
                continue
            seen_marks = seen_marks or fig["marks_seen"]
            names = ""
            if "names" in fig:
                for state in ("deleted", "live"):
                    t = fig["names"][state]
                    k = t["kept"]
                    width = 9 if state == "deleted" else 10
                    names += (f" {k:>{width}} {share(t['kept_named'], k):>6}"
                              f" {share(t['kept_exact'], k):>6}")
            else:
                names = f" {'':>9} {'-':>6} {'-':>6} {'':>10} {'-':>6} {'-':>6}"
            print(f"{card:18} {carver:8} {fig['starts']:6} {share(fig['found'], fig['starts']):>6}"
                  f" {fig['finds']:5} {share(fig['at_start'], fig['finds']):>6} {share(fig['exact'], fig['starts']):>6}"
                  f" {fig['frag']:4} {share(fig['frag_exact'], fig['frag']):>7}{names}"
                  f" {fig['non_exact']:6} {fig['unmarked']:6} {fig['seconds']:6.1f}")
    if not seen_marks:
        print('(no --json line of ours carries "complete": every non-exact copy of ours counts as unmarked)')
    for card in cards:
        lines = []
        for label, carver in CARVERS:
            fig = card_figures(root, card, label)
            if fig and fig["groups"]:
                lines.append(f"  {carver:8} " + ", ".join(
                    f"{group}: {exact} of {n} byte-exact ({share(exact, n)})"
                    for group, (n, exact) in fig["groups"].items()))
        if lines:
            print(f"\n{card}: deleted photographs in two pieces, the gap between them free or holding a live file")
            print("\n".join(lines))


if __name__ == "__main__":
    if sys.argv[1:2] == ["report"]:
        report(sys.argv[2], sys.argv[3:])
    else:
        raise SystemExit(__doc__)
