#!/usr/bin/env python3
"""Makes the review images of the editor's art: a contact sheet of every sprite frame (both
colour sets) and the font glyphs, and a shore sample per colour set.
Usage: contact_sheet.py <assets dir> <output dir>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import Image, read_png, write_png  # noqa: E402
import manifest  # noqa: E402
import draw as D  # noqa: E402

BACK = (70, 70, 78, 255)
CHECK = (86, 86, 96, 255)


def scaled(src, k):
    out = Image(src.w * k, src.h * k)
    for y in range(src.h):
        for x in range(src.w):
            c = src.get(x, y)
            for dy in range(k):
                for dx in range(k):
                    out.set(x * k + dx, y * k + dy, c)
    return out


def sprite_frames(root, blk):
    w, h = (int(v) for v in blk.one("size"))
    count, fn = blk.one("frames")
    sheet = read_png(os.path.join(root, fn))
    return [sheet.crop(i * w, 0, w, h) for i in range(int(count))]


def contact_sheet(root, sprites, glyph_files, out_path):
    rows = []  # (label, [images]) laid out left to right, wrapping
    width = 1400
    for blk in sprites:
        frames = sprite_frames(root, blk)
        k = 3 if frames[0].w <= 32 else (1 if frames[0].w > 200 else 2)
        if frames[0].w >= 400:
            frames = [f.crop(0, 0, min(f.w, 660), min(f.h, 490)) for f in frames]
            k = 1
        rows.append((blk.number, [scaled(f, k) if k > 1 else f for f in frames]))
    for gf in glyph_files:
        img_name, table = manifest.parse_glyphs(os.path.join(root, gf))
        tex = read_png(os.path.join(root, img_name))
        rows.append((-1, [scaled(tex, 3)]))
    # layout
    placed, x, y, line_h = [], 8, 8, 0
    for num, imgs in rows:
        if x > 8:
            x, y = 8, y + line_h + 10
            line_h = 0
        label_w = 30
        x += label_w
        for im in imgs:
            if x + im.w > width - 8:
                x, y = 8 + label_w, y + line_h + 4
                line_h = 0
            placed.append((num, im, x, y))
            x += im.w + 4
            line_h = max(line_h, im.h)
        placed.append((num, None, 8, None))
    height = y + line_h + 8
    sheet = Image(width, height, BACK)
    for yy in range(0, height, 8):
        for xx in range(0, width, 8):
            if (xx // 8 + yy // 8) % 2:
                D.rect(sheet, xx, yy, xx + 7, yy + 7, CHECK)
    first = {}
    for num, im, px, py in placed:
        if im is None:
            continue
        first.setdefault(num, (px, py))
        sheet.paste(im, px, py)
    for num, (px, py) in first.items():
        draw_number(sheet, 8, py, num)
    write_png(out_path, sheet)


DIGITS = {"0": "###|#.#|#.#|#.#|###", "1": ".#.|##.|.#.|.#.|###", "2": "###|..#|###|#..|###",
          "3": "###|..#|###|..#|###", "4": "#.#|#.#|###|..#|..#", "5": "###|#..|###|..#|###",
          "6": "###|#..|###|#.#|###", "7": "###|..#|..#|..#|..#", "8": "###|#.#|###|#.#|###",
          "9": "###|#.#|###|..#|###", "-": "...|...|###|...|..."}


def draw_number(img, x, y, n):
    s = "F" if n < 0 else str(n)
    for ch in s:
        rows = DIGITS.get(ch, "###|#..|##.|#..|#..").split("|")
        for dy, r in enumerate(rows):
            for dx, c in enumerate(r):
                if c == "#":
                    D.rect(img, x + dx * 2, y + dy * 2, x + dx * 2 + 1, y + dy * 2 + 1, (255, 255, 255, 255))
        x += 8


# 1 = land in the shore sample; its water cells meet every one of the 16 neighbour patterns
SAMPLE = [".#.##.",
          "###..#",
          "#.....",
          ".##...",
          "#.#..#",
          ".#.#.#"]

SHORE_FRAME = {(0, 0, 0, 0): 15, (0, 0, 0, 1): 2, (0, 0, 1, 0): 3, (0, 0, 1, 1): 5, (0, 1, 0, 0): 1,
               (0, 1, 0, 1): 13, (0, 1, 1, 0): 12, (0, 1, 1, 1): 14, (1, 0, 0, 0): 0, (1, 0, 0, 1): 7,
               (1, 0, 1, 0): 6, (1, 0, 1, 1): 8, (1, 1, 0, 0): 4, (1, 1, 0, 1): 9, (1, 1, 1, 0): 10,
               (1, 1, 1, 1): 11}


def sample_frames_used(grid):
    used = set()
    n = len(grid)
    for r in range(n):
        for c in range(n):
            if grid[r][c] == "#":
                continue

            def land(rr, cc):
                return 0 <= rr < n and 0 <= cc < n and grid[rr][cc] == "#"
            marks = (int(land(r - 1, c)), int(land(r + 1, c)), int(land(r, c - 1)), int(land(r, c + 1)))
            used.add(SHORE_FRAME[marks])
    return used


def shore_sample(root, sprites_by_num, water, ground, out_path):
    wf = sprite_frames(root, sprites_by_num[water])
    gf = sprite_frames(root, sprites_by_num[ground])[0]
    n = len(SAMPLE)
    # a ring of open water around the patch, so the edges show too
    patch = Image((n + 2) * 8, (n + 2) * 8)
    for r in range(-1, n + 1):
        for c in range(-1, n + 1):
            def land(rr, cc):
                return 0 <= rr < n and 0 <= cc < n and SAMPLE[rr][cc] == "#"
            marks = (int(land(r - 1, c)), int(land(r + 1, c)), int(land(r, c - 1)), int(land(r, c + 1)))
            patch.paste(wf[SHORE_FRAME[marks]], (c + 1) * 8, (r + 1) * 8, alpha=False)
            if land(r, c):
                patch.paste(gf, (c + 1) * 8, (r + 1) * 8)
    write_png(out_path, scaled(patch, 8))


def main():
    root, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    m = manifest.load(root)
    sprites = sorted(m["sprites"], key=lambda b: b.number)
    by_num = {b.number: b for b in sprites}
    glyph_files = [b.one("glyphs")[0] for b in m["fonts"]] + [b.one("glyphs")[0] for b in m["embedded"]
                                                             if b.all("glyphs")]
    contact_sheet(root, sprites, glyph_files, os.path.join(out, "contact-sheet.png"))
    shore_sample(root, by_num, 15, 35, os.path.join(out, "shore-sample-paper.png"))
    shore_sample(root, by_num, 29, 16, os.path.join(out, "shore-sample-color.png"))


if __name__ == "__main__":
    main()
