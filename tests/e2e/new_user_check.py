#!/usr/bin/env python3
"""Checks what the new user's session (new_user_scenario.txt) left behind:

- the map file of slot 2: ground where the user painted, sand on part of it, the map object and
  the banner named "Avalon";
- the exported PNG ("Exported Maps/Kingdom.png"): 640 x 480, and every painted cell inside its
  kind's area that nothing else covers holds exactly the pixels of its piece (paper set);
- the screenshot of the window against a small reference picture, with a tolerance.

    new_user_check.py RUN_DIR ASSETS_DIR REFERENCE.png [--write-reference]

--write-reference writes the reference from this run's screenshot (review it before committing).
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "assetgen"))
import manifest  # noqa: E402
from pngio import Image, read_png, write_png  # noqa: E402

COLUMNS, ROWS, CELL = 80, 60, 8
SCALE = 8                  # the reference is the screenshot averaged over 8 x 8 blocks
MEAN_TOLERANCE = 6         # mean difference per channel, 0 to 255
BLOCK_TOLERANCE = 48       # largest difference of any block's channel


def read_map(path):
    keys = {}
    if not os.path.exists(path):
        return keys
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if "=" in line and not line.startswith("["):
                k, v = line.split("=", 1)
                keys[k.strip()] = v.strip().strip('"')
    return keys


def flag(keys, name, i):
    return keys.get("%s%d" % (name, i), "0") not in ("0", "", "0.000000")


def sprite_frame(assets, number):
    for b in manifest.parse_file(os.path.join(assets, "manifest", "sprites.txt")):
        if b.number == number:
            w, h = (int(v) for v in b.one("size"))
            return read_png(os.path.join(assets, b.one("frames")[1])).crop(0, 0, w, h)
    raise SystemExit("no sprite %d in the assets" % number)


def downscale(img):
    out = Image(img.w // SCALE, img.h // SCALE)
    for by in range(out.h):
        for bx in range(out.w):
            acc = [0, 0, 0]
            for y in range(by * SCALE, by * SCALE + SCALE):
                for x in range(bx * SCALE, bx * SCALE + SCALE):
                    p = img.get(x, y)
                    for k in range(3):
                        acc[k] += p[k]
            out.set(bx, by, tuple(a // (SCALE * SCALE) for a in acc) + (255,))
    return out


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("run")
    ap.add_argument("assets")
    ap.add_argument("reference")
    ap.add_argument("--write-reference", action="store_true")
    a = ap.parse_args(argv)
    faults = []
    area = os.path.join(a.run, "save", "Map Creator Tool")

    # The map file.
    map_file = os.path.join(area, "Maps", "Map2.sav")
    if not os.path.exists(map_file):
        faults.append("no map file %s" % map_file)
    keys = read_map(map_file)
    ground = [i for i in range(COLUMNS * ROWS) if flag(keys, "Ground", i)]
    sand = [i for i in range(COLUMNS * ROWS) if flag(keys, "Sand", i)]
    if keys.get("Name") != "Kingdom":
        faults.append("the map's name is %r, not 'Kingdom'" % keys.get("Name"))
    painted_rows = {i // COLUMNS for i in ground}
    if not painted_rows or not painted_rows <= {20, 21, 22, 23} or len(ground) < 40:
        faults.append("ground cells %s are not the painted block of rows 20 to 23" % ground[:12])
    if not sand or any(i // COLUMNS != 21 or i not in ground for i in sand):
        faults.append("sand cells %s are not on the painted ground of row 21" % sand)
    obj = 22 * COLUMNS + 33
    if not flag(keys, "Object", obj) or keys.get("Object_Sprite%d" % obj) != "26":
        faults.append("no map object (sprite 26) in cell %d" % obj)
    banner = 30 * COLUMNS + 25
    if not flag(keys, "Banner", banner) or keys.get("Banner_Name%d" % banner) != "Avalon":
        faults.append("no banner named 'Avalon' in cell %d (name %r)" % (banner, keys.get("Banner_Name%d" % banner)))

    # The exported picture: painted cells nothing else covers hold their piece's pixels exactly.
    export_file = os.path.join(area, "Exported Maps", "Kingdom.png")
    export = read_png(export_file) if os.path.exists(export_file) else Image(0, 0)
    if (export.w, export.h) != (640, 480):
        faults.append("the export is %d x %d, not 640 x 480" % (export.w, export.h))
    else:
        pieces = {35: sprite_frame(a.assets, 35), 11: sprite_frame(a.assets, 11)}
        frame = read_png(os.path.join(a.assets, "sprites", "spr_map_frame.png"))
        covered = set()
        oc, orow = obj % COLUMNS, obj // COLUMNS
        covered |= {(c, r) for c in range(oc - 3, oc + 3) for r in range(orow - 2, orow + 2)}
        bc, br = banner % COLUMNS, banner // COLUMNS
        covered |= {(c, r) for c in range(bc - 8, bc + 10) for r in range(br - 3, br + 3)}
        # Pieces at the edge of their kind are drawn with borders and corners (the right-hand ones
        # reach a cell further left), so only cells whose neighbours are painted with the same
        # piece, two cells to the right, hold that piece's plain pixels.
        ground_set, sand_set = set(ground), set(sand)

        def kind(i):
            return 11 if i in sand_set else 35 if i in ground_set else None

        def inner(i):
            c, r = i % COLUMNS, i // COLUMNS
            return all(0 <= c + dc < COLUMNS and 0 <= r + dr < ROWS and kind((r + dr) * COLUMNS + c + dc) == kind(i)
                       for dr in (-1, 0, 1) for dc in (-1, 0, 1, 2))

        checked = 0
        for i in ground:
            c, r = i % COLUMNS, i // COLUMNS
            if (c, r) in covered or not inner(i) or any(frame.get(CELL * c + x, CELL * r + y)[3] for y in range(CELL) for x in range(CELL)):
                continue
            want = pieces[11 if i in sand else 35]
            bad = [(x, y) for y in range(CELL) for x in range(CELL) if export.get(CELL * c + x, CELL * r + y)[:3] != want.get(x, y)[:3]]
            if bad:
                faults.append("exported cell (%d, %d) differs from its piece at %s" % (c, r, bad[:4]))
            checked += 1
        if checked == 0:
            faults.append("no painted cell of the export could be checked")

    # The window against the reference.
    shot = read_png(os.path.join(a.run, "window.png"))
    small = downscale(shot)
    if a.write_reference:
        write_png(a.reference, small)
        print("wrote %s (%d x %d): review it" % (a.reference, small.w, small.h))
    elif not os.path.exists(a.reference):
        faults.append("no reference picture %s (run with --write-reference and review it)" % a.reference)
    else:
        ref = read_png(a.reference)
        if (ref.w, ref.h) != (small.w, small.h):
            faults.append("the screenshot is %d x %d, the reference %d x %d" % (shot.w, shot.h, ref.w * SCALE, ref.h * SCALE))
        else:
            diffs = [abs(small.get(x, y)[k] - ref.get(x, y)[k]) for y in range(ref.h) for x in range(ref.w) for k in range(3)]
            mean = sum(diffs) / len(diffs)
            if mean > MEAN_TOLERANCE or max(diffs) > BLOCK_TOLERANCE:
                faults.append("the screenshot differs from the reference: mean %.1f (at most %d), largest %d (at most %d)"
                              % (mean, MEAN_TOLERANCE, max(diffs), BLOCK_TOLERANCE))
    for f in faults:
        print("new user session: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
