#!/usr/bin/env python3
"""Draws the editor's sprites, fonts and embedded images into assets/ (PNG strips and the font
glyph tables). Run from anywhere: python3 tools/assetgen/gen_assets.py [assets dir].
The output is deterministic; the committed files are what the data-file builder reads."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import Image, write_png  # noqa: E402
import draw as D  # noqa: E402
import glyphs  # noqa: E402

# ---------------------------------------------------------------- palettes
PAPER = dict(
    bg=(233, 219, 180), light=(242, 231, 197), dark=(214, 196, 152), ink=(58, 41, 25),
    ink2=(106, 80, 52), ink3=(150, 122, 86), water=(205, 204, 176), water_l=(222, 218, 188),
    deep=(178, 182, 160), sand=(228, 208, 152), road=(196, 164, 112), road_d=(150, 116, 74),
    leaf=(190, 176, 130), leaf_d=(150, 130, 90), trunk=(106, 80, 52), rock=(210, 194, 156),
    rock_d=(160, 138, 100), snow=(246, 240, 220), roof=(176, 138, 96), wall=(226, 210, 170),
    flag=(150, 56, 40), stone=(200, 184, 146), stone_d=(150, 130, 96), wood=(168, 128, 84),
    lava=(150, 56, 40), shadow=(58, 41, 25, 60),
)
COLOR = dict(
    bg=(92, 160, 64), light=(122, 186, 82), dark=(70, 130, 48), ink=(34, 30, 28),
    ink2=(60, 52, 44), ink3=(96, 84, 70), water=(60, 122, 188), water_l=(92, 156, 212),
    deep=(34, 74, 146), sand=(228, 206, 130), road=(150, 104, 62), road_d=(114, 76, 42),
    leaf=(58, 142, 54), leaf_d=(34, 100, 40), trunk=(110, 72, 40), rock=(150, 140, 128),
    rock_d=(104, 96, 88), snow=(240, 244, 250), roof=(176, 60, 46), wall=(222, 208, 176),
    flag=(200, 40, 40), stone=(168, 164, 156), stone_d=(116, 112, 106), wood=(150, 100, 56),
    lava=(230, 90, 30), shadow=(20, 30, 10, 70),
)
UI = dict(
    panel=(46, 34, 26), panel2=(66, 50, 36), edge=(196, 160, 88), edge_d=(120, 92, 50),
    hi=(232, 204, 130), text=(255, 255, 255), btn=(92, 66, 44), btn_hi=(130, 96, 62),
    btn_lo=(54, 38, 26), sel=(250, 220, 120),
)
CLEAR = (0, 0, 0, 0)


def img(w, h, fill=CLEAR):
    return Image(w, h, fill)


# ---------------------------------------------------------------- map cells (8 x 8)
# shore frames: frame -> (up, down, left, right), from the autotiling table of the map cell
SHORE = {15: (0, 0, 0, 0), 2: (0, 0, 0, 1), 3: (0, 0, 1, 0), 5: (0, 0, 1, 1), 1: (0, 1, 0, 0),
         13: (0, 1, 0, 1), 12: (0, 1, 1, 0), 14: (0, 1, 1, 1), 0: (1, 0, 0, 0), 7: (1, 0, 0, 1),
         6: (1, 0, 1, 0), 8: (1, 0, 1, 1), 4: (1, 1, 0, 0), 9: (1, 1, 0, 1), 10: (1, 1, 1, 0),
         11: (1, 1, 1, 1)}


def water_open(p, paper, gx=0, gy=0):
    """Open water of one 8 x 8 cell; gx, gy pick the tile's place in a larger field so that
    the pattern repeats every 8 pixels."""
    t = img(8, 8, p["water"])
    wave = p["ink3"] if paper else p["water_l"]
    # two small wave marks per cell, placed so that neighbouring cells continue the rhythm
    D.pattern(t, 1, 2, [".##"], {"#": wave})
    D.pattern(t, 0, 2, ["#"], {"#": wave + (90,)} if paper else {"#": wave})
    D.pattern(t, 5, 6, ["##."], {"#": wave})
    return t


def water_cell(p, paper, marks):
    up, down, left, right = marks
    t = water_open(p, paper)
    coast = p["ink"] if paper else (214, 196, 120)
    foam = p["water_l"] if paper else (208, 234, 244)
    ripple = p["ink3"] if paper else p["water_l"]

    def band(side):
        for i in range(8):
            pts = {"u": [(i, 0), (i, 1), (i, 2)], "d": [(i, 7), (i, 6), (i, 5)],
                   "l": [(0, i), (1, i), (2, i)], "r": [(7, i), (6, i), (5, i)]}[side]
            (x0, y0), (x1, y1), (x2, y2) = pts
            t.set(x0, y0, coast)
            t.set(x1, y1, foam)
            if i % 2 == 0:
                t.set(x2, y2, ripple)
            else:
                t.set(x2, y2, foam if not paper else p["water_l"])
    for side, m in zip("udlr", marks):
        if m:
            band(side)
    # keep the coast line on top where two shores meet
    for side, m in zip("udlr", marks):
        if m:
            for i in range(8):
                x, y = {"u": (i, 0), "d": (i, 7), "l": (0, i), "r": (7, i)}[side]
                t.set(x, y, coast)
    return t


def water_frames(p, paper):
    return [water_cell(p, paper, SHORE[f]) for f in range(16)]


def ground_tile(p, paper):
    t = img(8, 8, p["light"] if paper else p["bg"])
    speck = p["ink3"] if paper else p["dark"]
    hi = p["bg"] if paper else p["light"]
    D.pattern(t, 0, 0, ["........", ".s......", "......h.", "...s....", "........",
                        ".h....s.", "....h...", "........"], {"s": speck, "h": hi})
    return t


def sand_tile(p, paper):
    t = img(8, 8, p["sand"])
    dot = p["ink3"] if paper else (200, 176, 102)
    hi = p["light"] if paper else (242, 226, 160)
    D.pattern(t, 0, 0, ["d...d...", "..h...h.", "d...d...", "..h...h.", ".d...d..",
                        "...h...h", ".d...d..", "...h...h"], {"d": dot, "h": hi})
    return t


def road_tile(p, paper):
    t = img(8, 8, p["road"])
    dark = p["road_d"]
    lite = p["light"] if paper else (184, 140, 88)
    D.pattern(t, 0, 0, ["..d.....", "......l.", ".l...d..", "....l...", "d.......",
                        "...d..l.", ".l......", ".....d.."], {"d": dark, "l": lite})
    return t


def deep_tile(p, paper):
    t = img(8, 8, p["deep"])
    wave = p["ink2"] if paper else (52, 100, 172)
    D.pattern(t, 0, 0, ["........", ".###....", "........", "....###.", "........",
                        ".###....", "........", "....###."] if paper else
              ["........", "..##....", "........", "......##", "........", "..##....",
               "........", "##......"], {"#": wave})
    return t


# ---------------------------------------------------------------- map objects (16 x 16, origin 4,8)
def shadow(t, p, cx, w):
    D.ellipse(t, cx, 14.5, w, 1.2, p["shadow"])


def finish(t, p, paper):
    """Outlines an object in ink so it reads on every ground."""
    o = img(t.w, t.h)
    o.paste(t, 0, 0)
    D.outline(o, p["ink"] if paper else p["ink"] + (255,))
    o.paste(t, 0, 0)
    return o


def tree(p, paper, v):
    kind, sub = v // 6, v % 6
    t = img(16, 16)
    leaf, leaf_d, trunk = p["leaf"], p["leaf_d"], p["trunk"]
    if not paper:
        tints = [(58, 142, 54), (46, 128, 64), (84, 150, 46), (40, 112, 50), (110, 150, 50), (70, 134, 80)]
        leaf = tints[sub]
        leaf_d = tuple(max(0, c - 34) for c in leaf)
    if kind == 0:  # round broad-leaved trees, one to three
        spots = [[(8, 8, 4.5)], [(8, 7, 5.5)], [(6, 9, 3.5), (10, 7, 3.5)], [(8, 9, 3.2)],
                 [(5, 9, 3), (11, 9, 3), (8, 6, 3.2)], [(8, 8, 4), (8, 4, 3)]][sub]
        for (cx, cy, r) in spots:
            D.rect(t, int(cx), int(cy + r - 1), int(cx), 14, trunk)
        for (cx, cy, r) in spots:
            D.disc(t, cx, cy, r, leaf)
            D.disc(t, cx + 0.8, cy + 0.8, r - 1.6, leaf_d if paper else leaf)
            D.disc(t, cx - 0.8, cy - 0.8, max(r - 2.2, 0.8), p["light"] if paper else
                   tuple(min(255, c + 40) for c in leaf))
    elif kind == 1:  # conifers
        n = [1, 1, 2, 2, 3, 1][sub]
        xs = {1: [8], 2: [6, 10], 3: [5, 8, 11]}[n]
        hgt = [12, 14, 11, 12, 10, 9][sub]
        for x in xs:
            top = 14 - hgt
            D.rect(t, x, 13, x, 14, trunk)
            for k in range(3):
                y0 = top + k * hgt // 4
                hw = 1.5 + k * (1.2 if n == 1 else 0.9)
                D.polygon(t, [(x + 0.5, y0), (x + 0.5 + hw + 1, y0 + hgt // 2.2),
                              (x + 0.5 - hw - 1, y0 + hgt // 2.2)], leaf if k % 2 == 0 else leaf_d)
    elif kind == 2:  # palms and tall grasses
        xs = [[8], [7], [6, 11], [8], [5, 10], [9]][sub]
        for i, x in enumerate(xs):
            top = 3 + (i + sub) % 3
            for y in range(top, 15):
                t.set(x + (1 if y < top + 3 and sub % 2 else 0), y, trunk)
            for dx, dy in ((-3, 1), (-2, 0), (-1, -1), (1, -1), (2, 0), (3, 1), (-4, 2), (4, 2)):
                D.line(t, x, top, x + dx, top + dy, leaf)
            t.set(x, top - 1, leaf_d)
    elif kind == 3:  # bare and dead trees, stumps
        x = 8
        hgt = [11, 9, 12, 6, 10, 8][sub]
        D.rect(t, x, 14 - hgt, x, 14, trunk)
        D.rect(t, x - 1, 12, x + 1, 14, trunk)
        for k in range(hgt // 3):
            y = 14 - hgt + 2 + k * 3
            d = 3 - k // 2
            D.line(t, x, y + 1, x - d, y - 1, trunk)
            D.line(t, x, y + 2, x + d, y, trunk)
        if sub in (1, 4):
            D.disc(t, x - 3, 14 - hgt + 1, 1.2, leaf)
            D.disc(t, x + 3, 14 - hgt + 2, 1.2, leaf)
    else:  # bushes and small groves
        spots = [[(5, 12, 2.5), (10, 12, 2.5)], [(8, 12, 3)], [(4, 12, 2), (8, 11, 2.5), (12, 12, 2)],
                 [(6, 11, 3), (11, 12, 2)], [(8, 11, 3.5)], [(4, 12, 2.2), (9, 12, 2.2), (7, 9, 2.2)]][sub]
        for (cx, cy, r) in spots:
            D.disc(t, cx, cy, r, leaf)
            D.disc(t, cx - 0.6, cy - 0.6, max(r - 1.4, 0.6), p["light"] if paper else
                   tuple(min(255, c + 40) for c in leaf))
            if sub in (1, 4):
                t.set(int(cx) + 1, int(cy), p["flag"])
    return finish(t, p, paper)


def mountain(p, paper, v):
    kind, sub = v // 6, v % 6
    t = img(16, 16)
    rock, rock_d, snow = p["rock"], p["rock_d"], p["snow"]
    peaks = {0: [(8, 2 + sub % 3, 7)], 1: [(5, 5 + sub % 2, 5), (11, 3 + sub % 3, 5)],
             2: [(8, 1 + sub % 2, 8)], 3: [(5, 9, 5), (11, 8 + sub % 2, 5)],
             4: [(8, 4 + sub % 2, 7)]}[kind]
    if kind == 1 and sub >= 3:
        peaks = [(4, 7, 4), (8, 3 + sub % 2, 5), (12, 6, 4)]
    for (px, py, hw) in peaks:
        if kind == 3:  # rounded hills
            D.ellipse(t, px, 15, hw, 15 - py, rock if not paper else p["dark"])
            D.ellipse(t, px - 1, 15, hw - 2, 15 - py - 2, p["light"] if paper else (170, 160, 146))
            continue
        D.polygon(t, [(px + 0.5, py), (px + hw + 1, 15.5), (px - hw, 15.5)], rock)
        D.polygon(t, [(px + 0.5, py), (px + hw + 1, 15.5), (px + 1, 15.5)], rock_d)
        if kind == 2 or (kind in (0, 1) and sub >= 3):
            D.polygon(t, [(px + 0.5, py), (px + 3, py + 4), (px + 1, py + 3), (px - 1, py + 4.5),
                          (px - 2, py + 4)], snow)
        if kind == 4:
            D.rect(t, px - 1, py, px + 1, py, p["lava"])
            if sub % 2 == 0:
                D.disc(t, px + 2, py - 2, 1.0, p["ink3"])
                D.disc(t, px + 3, py - 3.5, 0.8, p["ink3"])
    if paper:
        # hatching on the shaded flank
        for y in range(4, 15, 2):
            for x in range(0, 16):
                c = t.get(x, y)
                if c[3] and c[:3] == rock_d[:3] and (x + y) % 3 == 0:
                    t.set(x, y, p["ink2"])
    return finish(t, p, paper)


def building(p, paper, v):
    kind, sub = v // 6, v % 6
    t = img(16, 16)
    wall, roof, wood, ink = p["wall"], p["roof"], p["wood"], p["ink"]
    if not paper:
        roofs = [(176, 60, 46), (70, 90, 160), (150, 100, 50), (90, 120, 70), (140, 60, 120), (120, 70, 40)]
        roof = roofs[sub]
    win = ink if paper else (60, 50, 40)
    if kind == 0:  # cottages
        x0, x1 = [(4, 11), (3, 12), (5, 10), (2, 8), (4, 12), (3, 10)][sub]
        D.rect(t, x0, 9, x1, 14, wall)
        D.polygon(t, [(x0 - 1, 9.5), ((x0 + x1 + 1) / 2, 4 + sub % 2), (x1 + 2, 9.5)], roof)
        D.rect(t, (x0 + x1) // 2, 12, (x0 + x1) // 2, 14, wood)
        t.set(x0 + 1, 11, win)
        if sub == 3:
            D.rect(t, 10, 10, 13, 14, wall)
            D.polygon(t, [(9, 10.5), (11.5, 7), (14.5, 10.5)], roof)
    elif kind == 1:  # towers
        x0 = 6
        top = 2 + sub % 3
        D.rect(t, x0, top + 2, x0 + 4, 14, p["stone"])
        D.rect(t, x0 + 3, top + 2, x0 + 4, 14, p["stone_d"])
        if sub % 2:
            D.polygon(t, [(x0 - 1, top + 2.5), (x0 + 2.5, top - 2), (x0 + 6, top + 2.5)], roof)
        else:
            for k in range(0, 5, 2):
                t.set(x0 + k, top + 1, p["stone"])
        t.set(x0 + 2, top + 5, win)
        t.set(x0 + 2, 12, win)
    elif kind == 2:  # temples and churches
        D.rect(t, 3, 9, 12, 14, wall)
        D.polygon(t, [(2, 9.5), (7.5, 5), (14, 9.5)], roof)
        D.rect(t, 7, 2 + sub % 2, 8, 9, wall)
        t.set(7, 1 + sub % 2, ink)
        t.set(8, 1 + sub % 2, ink)
        D.rect(t, 7, 12, 8, 14, wood)
        t.set(4, 11, win)
        t.set(11, 11, win)
    elif kind == 3:  # windmills and water mills
        D.polygon(t, [(6, 14.5), (7, 6), (10, 6), (11, 14.5)], wall)
        D.polygon(t, [(6, 6.5), (8.5, 3), (11, 6.5)], roof)
        cx, cy = 8.5, 6
        a0 = sub * 0.26
        for k in range(4):
            a = a0 + k * math.pi / 2
            D.line(t, int(cx), int(cy), int(round(cx + 5 * math.cos(a))), int(round(cy + 5 * math.sin(a))), wood)
        D.rect(t, 8, 12, 9, 14, wood)
    elif kind == 4:  # villages: clusters of huts
        huts = [[(3, 11), (9, 12)], [(2, 12), (7, 10), (11, 12)], [(5, 11)], [(3, 12), (10, 10)],
                [(2, 10), (8, 12), (11, 9)], [(4, 12), (9, 12), (6, 9)]][sub]
        for (hx, hy) in huts:
            D.rect(t, hx, hy, hx + 3, min(hy + 2, 14), wall)
            D.polygon(t, [(hx - 0.5, hy + 0.5), (hx + 2, hy - 2.5), (hx + 4.5, hy + 0.5)], roof)
    else:  # caves and dungeon entrances
        D.polygon(t, [(1, 15.5), (4, 6 + sub % 2), (8, 4), (12, 6), (15, 15.5)], p["rock"])
        D.polygon(t, [(8, 4), (12, 6), (15, 15.5), (9, 15.5)], p["rock_d"])
        D.ellipse(t, 8, 14, 3, 4 - (sub % 3) * 0.5, (20, 14, 10))
        if sub >= 3:
            D.rect(t, 4, 9, 4, 14, wood)
            D.rect(t, 12, 9, 12, 14, wood)
            D.rect(t, 4, 9, 12, 9, wood)
        if sub % 2:
            t.set(6, 11, p["flag"])
    return finish(t, p, paper)


def castle(p, paper, v):
    kind, sub = v // 6, v % 6
    t = img(16, 16)
    st, sd, roof, ink = p["stone"], p["stone_d"], p["roof"], p["ink"]
    flags = [(200, 40, 40), (40, 80, 200), (230, 190, 40), (40, 150, 60), (150, 50, 170), (240, 240, 240)]
    flag = p["flag"] if paper else flags[sub]

    def tower(x, top, w=3, cone=False):
        D.rect(t, x, top, x + w - 1, 14, st)
        D.rect(t, x + w - 1, top, x + w - 1, 14, sd)
        if cone:
            D.polygon(t, [(x - 0.5, top + 0.5), (x + w / 2, top - 3.5), (x + w + 0.5, top + 0.5)], roof)
            t.set(x + w // 2, top - 4, flag)
        else:
            for k in range(0, w, 2):
                t.set(x + k, top - 1, st)

    if kind == 0:  # keeps
        tower(5, 5 + sub % 2, 6, cone=sub >= 3)
        D.rect(t, 7, 12, 8, 14, (40, 30, 20))
    elif kind == 1:  # walled castles with two towers
        D.rect(t, 3, 9, 12, 14, st)
        for k in range(3, 13, 2):
            t.set(k, 8, st)
        tower(1, 6, 3, cone=sub % 2 == 1)
        tower(12, 6, 3, cone=sub % 2 == 1)
        D.rect(t, 7, 11, 8, 14, (40, 30, 20))
        D.rect(t, 7, 2, 7, 5, ink)
        D.rect(t, 8, 2, 10, 3, flag)
    elif kind == 2:  # fortresses
        D.rect(t, 2, 10, 13, 14, sd)
        tower(2, 6, 3)
        tower(11, 6, 3)
        tower(6, 3 + sub % 2, 4, cone=True)
        D.rect(t, 7, 12, 8, 14, (40, 30, 20))
    elif kind == 3:  # ruins
        D.rect(t, 2, 10 + sub % 2, 4, 14, st)
        D.rect(t, 6, 7, 8, 14, st)
        D.rect(t, 6, 6, 6, 6, st)
        D.rect(t, 11, 11, 13, 14, sd)
        t.set(9, 14, st)
        t.set(10, 14, sd)
        if sub % 2:
            t.set(7, 9, ink)
    else:  # castles with a great hall and banners
        D.rect(t, 3, 8, 12, 14, st)
        D.polygon(t, [(2.5, 8.5), (7.5, 4), (13.5, 8.5)], roof)
        tower(1, 5, 2, cone=True)
        tower(13, 5, 2, cone=True)
        D.rect(t, 7, 11, 8, 14, (40, 30, 20))
        t.set(5, 10, flag)
        t.set(10, 10, flag)
    return finish(t, p, paper)


def walls(p, paper, v):
    style, shape = v // 10, v % 10
    t = img(16, 16)
    if style == 0:
        a, b = p["stone"], p["stone_d"]
    elif style == 1:
        a, b = p["wood"], p["trunk"]
    else:
        a, b = (p["rock_d"], p["ink2"]) if paper else ((120, 96, 80), (86, 66, 54))
    # the cell is columns 4 to 11 and rows 8 to 15; a wall runs through its middle
    cx0, cx1, cy0, cy1 = 6, 9, 10, 13

    def h(x0, x1):
        D.rect(t, x0, cy0, x1, cy1, a)
        D.rect(t, x0, cy1, x1, cy1, b)
        for x in range(x0, x1 + 1, 2):
            t.set(x, cy0 - 1, a)

    def vv(y0, y1):
        D.rect(t, cx0, y0, cx1, y1, a)
        D.rect(t, cx1, y0, cx1, y1, b)

    # shapes: 0 horizontal, 1 vertical, 2-5 corners, 6 cross, 7 tower, 8 gate, 9 end post
    if shape == 0:
        h(0, 15)
    elif shape == 1:
        vv(0, 15)
    elif shape == 2:
        h(cx0, 15)
        vv(cy0, 15)
    elif shape == 3:
        h(0, cx1)
        vv(cy0, 15)
    elif shape == 4:
        h(cx0, 15)
        vv(0, cy1)
    elif shape == 5:
        h(0, cx1)
        vv(0, cy1)
    elif shape == 6:
        h(0, 15)
        vv(0, 15)
    elif shape == 7:
        h(0, 15)
        D.rect(t, 5, 5, 10, 14, a)
        D.rect(t, 10, 5, 10, 14, b)
        for x in range(5, 11, 2):
            t.set(x, 4, a)
        t.set(7, 8, p["ink"])
    elif shape == 8:
        h(0, 15)
        D.rect(t, 5, 8, 10, 14, a)
        D.rect(t, 7, 11, 8, 14, (40, 30, 20))
    else:
        D.rect(t, 6, 8, 9, 14, a)
        D.rect(t, 9, 8, 9, 14, b)
    if style == 1:
        for x in range(0, 16, 2):
            for y in range(0, 16):
                if t.get(x, y)[3] and t.get(x, y)[:3] == a[:3]:
                    t.set(x, y, b)
    return finish(t, p, paper)


COMPASS_SCHEMES = [
    ((58, 41, 25), (233, 219, 180), (150, 56, 40)),
    ((58, 41, 25), (242, 231, 197), (58, 41, 25)),
    ((40, 40, 60), (230, 230, 240), (200, 40, 40)),
    ((90, 60, 20), (240, 200, 90), (170, 40, 30)),
    ((20, 50, 100), (200, 220, 240), (230, 180, 40)),
    ((30, 70, 40), (220, 230, 190), (200, 150, 40)),
]


def compass(size, v):
    shape, scheme = v // 6, v % 6
    ink, fill, accent = COMPASS_SCHEMES[scheme]
    s = size / 32.0
    t = img(size, size)
    cx = cy = size / 2.0
    R = 14.5 * s

    def star(n, r_out, r_in, c_a, c_b, rot=0.0):
        for k in range(n):
            a = rot + k * 2 * math.pi / n - math.pi / 2
            a1 = a - math.pi / n
            a2 = a + math.pi / n
            tip = (cx + r_out * math.cos(a), cy + r_out * math.sin(a))
            l = (cx + r_in * math.cos(a1), cy + r_in * math.sin(a1))
            r = (cx + r_in * math.cos(a2), cy + r_in * math.sin(a2))
            D.polygon(t, [(cx, cy), l, tip], c_a)
            D.polygon(t, [(cx, cy), tip, r], c_b)

    if shape in (1, 3, 4):
        D.ring(t, cx, cy, R * 0.78, ink, max(1.0, 1.2 * s))
    if shape == 4:
        D.ring(t, cx, cy, R * 0.62, accent, max(1.0, 1.0 * s))
    if shape in (2, 3, 4):
        star(4, R * 0.62, R * 0.16, fill, ink, rot=math.pi / 4)
    star(4, R if shape != 2 else R * 0.95, R * 0.22, fill, ink)
    if shape == 0:
        D.disc(t, cx, cy, max(1.0, 1.5 * s), accent)
    # the north point in the accent colour
    D.polygon(t, [(cx, cy - R), (cx - R * 0.22, cy - R * 0.2), (cx, cy)], accent)
    o = img(size, size)
    o.paste(t, 0, 0)
    D.outline(o, ink)
    o.paste(t, 0, 0)
    if size >= 24:
        # a small N above the north point
        D.pattern(o, int(cx) - 1, 0, ["#.#", "###", "#.#"] if False else [], {})
    return o


def compass_thumb(v):
    """The 16 x 16 palette image (origin 4,8) of compass style v."""
    t = img(16, 16)
    t.paste(compass(16, v), 0, 0)
    return t


# ---------------------------------------------------------------- banners
BANNER_COLOURS = [(150, 30, 34), (30, 52, 120), (28, 96, 44), (96, 40, 120), (110, 70, 30),
                  (40, 40, 44), (20, 100, 104), (160, 96, 20)]


def banner(v):
    shape, col = v // 8, v % 8
    c = BANNER_COLOURS[col]
    dk = tuple(max(0, k - 50) for k in c)
    gold = (216, 180, 90)
    t = img(24, 10)
    if shape == 0:  # ribbon with forked tails
        D.rect(t, 3, 1, 20, 8, c)
        D.polygon(t, [(0, 2), (4, 2), (4, 9), (0, 9), (2, 5.5)], dk)
        D.polygon(t, [(24, 2), (20, 2), (20, 9), (24, 9), (22, 5.5)], dk)
        D.rect(t, 3, 1, 20, 1, gold)
        D.rect(t, 3, 8, 20, 8, gold)
    elif shape == 1:  # scroll with rolled ends
        D.rect(t, 2, 1, 21, 8, c)
        D.rect(t, 0, 0, 2, 9, dk)
        D.rect(t, 21, 0, 23, 9, dk)
        D.rect(t, 1, 0, 1, 9, gold)
        D.rect(t, 22, 0, 22, 9, gold)
    else:  # plaque with a frame
        D.rect(t, 1, 0, 22, 9, gold)
        D.rect(t, 2, 1, 21, 8, c)
        D.rect(t, 2, 8, 21, 8, dk)
        t.set(1, 0, CLEAR)
        t.set(22, 0, CLEAR)
        t.set(1, 9, CLEAR)
        t.set(22, 9, CLEAR)
    return t


def banner_select(v):
    t = img(32, 20)
    c = BANNER_COLOURS[v % 8]
    D.rect(t, 0, 0, 31, 19, UI["sel"] + (60,))
    D.frame_rect(t, 0, 0, 31, 19, UI["sel"])
    D.frame_rect(t, 1, 1, 30, 18, c)
    return t


# ---------------------------------------------------------------- user interface
def bevel(t, x0, y0, x1, y1, face, hi, lo):
    D.rect(t, x0, y0, x1, y1, face)
    D.rect(t, x0, y0, x1, y0, hi)
    D.rect(t, x0, y0, x0, y1, hi)
    D.rect(t, x0, y1, x1, y1, lo)
    D.rect(t, x1, y0, x1, y1, lo)


def panel(t, x0, y0, x1, y1, alpha=235):
    D.rect(t, x0, y0, x1, y1, UI["panel"] + (alpha,))
    D.frame_rect(t, x0, y0, x1, y1, UI["edge_d"])
    D.frame_rect(t, x0 + 1, y0 + 1, x1 - 1, y1 - 1, UI["edge"])
    for (x, y) in ((x0 + 1, y0 + 1), (x1 - 1, y0 + 1), (x0 + 1, y1 - 1), (x1 - 1, y1 - 1)):
        t.set(x, y, UI["hi"])


def button_frames():
    frames = []
    for w in (64, 16, 32, 80):
        t = img(80, 12)
        x0 = 40 - w // 2
        bevel(t, x0, 0, x0 + w - 1, 11, UI["btn"], UI["btn_hi"], UI["btn_lo"])
        D.frame_rect(t, x0, 0, x0 + w - 1, 11, UI["edge_d"])
        for x in (x0, x0 + w - 1):
            t.set(x, 0, CLEAR)
            t.set(x, 11, CLEAR)
        frames.append(t)
    return frames


def flip_button(t, x0, y0):
    bevel(t, x0, y0, x0 + 20, y0 + 11, UI["btn"], UI["btn_hi"], UI["btn_lo"])
    D.pattern(t, x0 + 7, y0 + 3, ["..#..", ".###.", "#####", ".....", "#####", ".###.", "..#.."][:6],
              {"#": UI["hi"]})


def ui_overlays():
    frames = []
    base = img(400, 320)
    panel(base, 0, 0, 19, 319, 230)
    D.rect(base, 20, 308, 399, 319, UI["panel"] + (220,))
    D.rect(base, 20, 308, 399, 308, UI["edge"])
    frames.append(base)
    # 1, 2: object palette at the bottom and at the top
    for top in (188, 0):
        t = img(400, 320)
        panel(t, 278, top, 399, top + 131)
        flip_button(t, 380, top + (0 if top else 120))
        frames.append(t)
    # 3, 4: banner palette at the bottom and at the top
    for top in (188, 0):
        t = img(400, 320)
        panel(t, 298, top, 399, top + 131)
        flip_button(t, 380, top + (0 if top else 120))
        frames.append(t)
    # 5: save and load panel
    t = img(400, 320)
    panel(t, 272, 246, 399, 317)
    frames.append(t)
    # 6: not drawn by the editor; kept as an empty frame
    frames.append(img(400, 320))
    # 7: settings panel
    t = img(400, 320)
    panel(t, 272, 222, 399, 317)
    frames.append(t)
    return frames


def info_panels():
    out = []
    for k in range(2):
        t = img(216, 170)
        panel(t, 0, 0, 215, 169, 240)
        D.rect(t, 6, 14, 209, 14, UI["edge_d"])   # under the caption's ink (rows 7 to 13)
        if k == 1:
            for x in (6, 209):
                D.rect(t, x, 4, x, 9, UI["edge"])
        out.append(t)
    return out


def dialog_panels():
    """The dialog panel, origin (104, 18): a dialog's title is drawn at the origin's row - 1, its
    ink on rows 19 to 25, so the rule under it is row 27 and the band above the rule is clear
    inside the border: a title shows whether the dialog draws it after its panel or before."""
    out = []
    for k in range(2):
        t = img(208, 76)
        top = 11 if k == 0 else 0
        panel(t, 0, top, 207, 60 if k == 0 else 75, 245)
        for y in range(top + 2, 27):
            for x in range(2, 206):
                t.set(x, y, CLEAR)
        D.rect(t, 6, 27, 201, 27, UI["edge_d"])
        out.append(t)
    return out


def tool_icons():
    frames = []
    P = COLOR
    # 0 settings: a cog
    t = img(16, 16)
    for k in range(8):
        a = k * math.pi / 4
        D.disc(t, 7.5 + 5.2 * math.cos(a), 7.5 + 5.2 * math.sin(a), 1.6, (200, 200, 210))
    D.disc(t, 7.5, 7.5, 5, (200, 200, 210))
    D.disc(t, 7.5, 7.5, 2, CLEAR + (255,) if False else (46, 34, 26))
    frames.append(t)
    # 1 ground: a green patch with a brush
    t = img(16, 16)
    D.rect(t, 1, 7, 11, 14, P["bg"])
    D.rect(t, 1, 7, 11, 7, P["light"])
    D.line(t, 8, 9, 14, 1, (150, 100, 56))
    D.rect(t, 6, 9, 8, 11, (220, 220, 220))
    frames.append(t)
    # 2 sand and deep water
    t = img(16, 16)
    D.rect(t, 1, 2, 14, 13, P["deep"])
    D.polygon(t, [(1, 2), (14, 2), (1, 13)], P["sand"])
    D.line(t, 8, 9, 12, 9, (52, 100, 172))
    frames.append(t)
    # 3 roads
    t = img(16, 16)
    D.rect(t, 1, 1, 14, 14, P["bg"])
    D.polygon(t, [(5, 15), (8, 1), (11, 1), (10, 15)], P["road"])
    for y in range(3, 14, 4):
        t.set(8, y, P["sand"])
    frames.append(t)
    # 4 objects: a tree
    t = img(16, 16)
    t.paste(tree(P, False, 1), 0, 0)
    frames.append(t)
    # 5 text: a banner with a letter
    t = img(16, 16)
    D.rect(t, 1, 4, 14, 11, BANNER_COLOURS[0])
    D.rect(t, 1, 4, 14, 4, (216, 180, 90))
    D.rect(t, 1, 11, 14, 11, (216, 180, 90))
    D.pattern(t, 5, 5, [".##.", "#..#", "####", "#..#", "#..#"], {"#": (255, 255, 255)})
    frames.append(t)
    # 6 save: a disk
    t = img(16, 16)
    D.rect(t, 2, 2, 13, 13, (60, 90, 160))
    D.rect(t, 4, 2, 11, 6, (220, 220, 230))
    D.rect(t, 9, 3, 10, 5, (60, 90, 160))
    D.rect(t, 4, 9, 11, 13, (240, 240, 240))
    frames.append(t)
    # 7 export: a picture with an arrow
    t = img(16, 16)
    D.rect(t, 1, 3, 12, 13, (230, 220, 190))
    D.frame_rect(t, 1, 3, 12, 13, (120, 92, 50))
    D.polygon(t, [(3, 12), (6, 7), (9, 12)], P["bg"])
    D.disc(t, 9, 6, 1.2, (240, 200, 60))
    D.line(t, 10, 10, 14, 6, (255, 255, 255))
    D.line(t, 12, 6, 14, 6, (255, 255, 255))
    D.line(t, 14, 6, 14, 8, (255, 255, 255))
    frames.append(t)
    # 8 clear: a cross over a map
    t = img(16, 16)
    D.rect(t, 2, 2, 13, 13, P["water"])
    D.rect(t, 4, 5, 9, 10, P["bg"])
    for d in range(-1, 1):
        D.line(t, 2 + d + 1, 2, 13 + d + 1, 13, (220, 40, 40))
        D.line(t, 13 + d + 1, 2, 2 + d + 1, 13, (220, 40, 40))
    frames.append(t)
    # 9 controls: a mouse
    t = img(16, 16)
    D.ellipse(t, 7.5, 8.5, 4.5, 6, (220, 220, 225))
    D.line(t, 7, 3, 7, 7, (80, 80, 90))
    D.rect(t, 3, 7, 12, 7, (80, 80, 90))
    D.line(t, 7, 2, 9, 0, (200, 200, 210))
    frames.append(t)
    # 10 license: a document with a seal
    t = img(16, 16)
    D.rect(t, 3, 1, 12, 14, (236, 226, 196))
    for y in (3, 5, 7, 9):
        D.rect(t, 5, y, 10, y, (120, 100, 80))
    D.disc(t, 10, 12, 2.2, (190, 40, 40))
    frames.append(t)
    out = []
    for f in frames:
        o = img(16, 16)
        o.paste(f, 0, 0)
        D.outline(o, (20, 14, 10))
        o.paste(f, 0, 0)
        out.append(o)
    return out


def category_icons():
    P = COLOR
    icons = [tree(P, False, 0), mountain(P, False, 12), building(P, False, 0), castle(P, False, 6),
             walls(P, False, 7), compass_thumb(0)]
    return icons


def selection_mark():
    t = img(20, 20)
    D.rect(t, 0, 0, 19, 19, UI["sel"] + (70,))
    D.frame_rect(t, 0, 0, 19, 19, UI["sel"])
    D.frame_rect(t, 1, 1, 18, 18, UI["edge_d"])
    return t


def progress_strip():
    t = img(128, 6)
    for x in range(128):
        g = (80 + x, 170 - x // 4, 40)
        for y in range(6):
            c = g if 0 < y < 5 else tuple(k // 2 for k in g)
            t.set(x, y, c)
    D.rect(t, 0, 1, 127, 1, (200, 240, 140))
    return t


def cursor():
    rows = ["#..........", "##.........", "#w#........", "#ww#.......", "#www#......", "#wwww#.....",
            "#wwwww#....", "#wwwwww#...", "#wwwwwww#..", "#wwwwwwww#.", "#wwwww####.", "#ww#ww#....",
            "#w#.#ww#...", "##..#ww#...", "#....#ww#..", ".....###..."]
    t = img(11, 16)
    D.pattern(t, 0, 0, rows, {"#": (20, 14, 10), "w": (255, 250, 235)})
    return t


def shade():
    return img(40, 32, (12, 8, 4, 255))


def water_background():
    out = []
    for p, paper in ((PAPER, True), (COLOR, False)):
        cell = water_open(p, paper)
        t = img(328, 240)
        for y in range(0, 240, 8):
            for x in range(0, 328, 8):
                t.paste(cell, x, y, alpha=False)
        out.append(t)
    return out


# map sizes, by size index: the frame outlines the exported picture of each
MAP_SIZES = [(640, 480), (640, 400), (640, 360), (560, 480), (560, 400), (560, 360), (480, 480),
             (480, 400), (480, 360), (400, 400), (400, 360)]


def map_frames():
    out = []
    ink, ink2, gold = PAPER["ink"], PAPER["ink2"], (150, 56, 40)
    for (w, h) in MAP_SIZES:
        t = img(640, 480)
        D.frame_rect(t, 0, 0, w - 1, h - 1, ink)
        D.frame_rect(t, 1, 1, w - 2, h - 2, PAPER["light"])
        D.frame_rect(t, 2, 2, w - 3, h - 3, PAPER["light"])
        D.frame_rect(t, 3, 3, w - 4, h - 4, ink2)
        # scale ticks along the border
        for x in range(8, w - 8, 8):
            c = ink if (x // 8) % 2 else PAPER["ink3"]
            t.set(x, 1, c)
            t.set(x, 2, c)
            t.set(x, h - 2, c)
            t.set(x, h - 3, c)
        for y in range(8, h - 8, 8):
            c = ink if (y // 8) % 2 else PAPER["ink3"]
            t.set(1, y, c)
            t.set(2, y, c)
            t.set(w - 2, y, c)
            t.set(w - 3, y, c)
        for (cx, cy) in ((0, 0), (w - 6, 0), (0, h - 6), (w - 6, h - 6)):
            D.rect(t, cx, cy, cx + 5, cy + 5, ink)
            D.rect(t, cx + 2, cy + 2, cx + 3, cy + 3, gold)
        out.append(t)
    return out


def placeholder():
    t = img(8, 8, (255, 0, 255, 255))
    D.frame_rect(t, 0, 0, 7, 7, (20, 14, 10))
    return t


# ---------------------------------------------------------------- fonts
FONT0_CODES = list(range(32, 127)) + [c for c in range(160, 256) if glyphs.rows_of(c) is not None]


def build_font(codes, cell_h, top_pad, tex_w, tex_h, extra=None, spacing=1, short=False):
    """Packs glyphs into a texture. Returns (image, [(code, x, y, w, h, shift, offset)])."""
    tex = img(tex_w, tex_h)
    table = []
    x, y = 1, 1
    for code in codes:
        if extra and code in extra:
            rows = extra[code].split("|")
            w = max(len(r) for r in rows)
            rows = ["." * w] * 2 + [r.ljust(w, ".") for r in rows] + ["." * w] * (9 - len(rows))
        else:
            rows = glyphs.rows_of(code, short)
        w = len(rows[0])
        gw = w + spacing
        if x + gw + 1 > tex_w:
            x = 1
            y += cell_h + 1
        assert y + cell_h <= tex_h, "font texture too small"
        for ry, r in enumerate(rows):
            for rx, ch in enumerate(r):
                if ch == "#":
                    tex.set(x + rx, y + top_pad + ry, (255, 255, 255, 255))
        table.append((code, x, y, gw, cell_h, gw, 0))
        x += gw + 1
    return tex, table


def write_glyph_table(path, title, image, table, extra_lines=()):
    with open(path, "w") as f:
        f.write("# %s\n" % title)
        f.write("# Generated by tools/assetgen/gen_assets.py; one line per glyph:\n")
        f.write("# glyph <code> <x> <y> <w> <h> <shift> <offset>   (pixels in the glyph image)\n")
        f.write("image %s\n" % image)
        for line in extra_lines:
            f.write(line + "\n")
        for g in table:
            f.write("glyph %d %d %d %d %d %d %d\n" % g)


# ---------------------------------------------------------------- sprite list
def object_frames(fn, p, paper):
    return [fn(p, paper, v) for v in range(30)]


def all_sprites():
    """sprite number -> (file stem, frames)."""
    s = {}
    s[0] = ("spr_shade", [shade()])
    s[1] = ("spr_compass", [compass(32, v) for v in range(30)])
    s[2] = ("spr_water_background", water_background())
    s[3] = ("spr_castle_color", object_frames(castle, COLOR, False))
    s[4] = ("spr_banner_select", [banner_select(v) for v in range(24)])
    s[5] = ("spr_category_icons", category_icons())
    s[6] = ("spr_road_color", [road_tile(COLOR, False)])
    s[7] = ("spr_road_paper", [road_tile(PAPER, True)])
    s[8] = ("spr_tool_icons", tool_icons())
    s[9] = ("spr_castle_paper", object_frames(castle, PAPER, True))
    s[10] = ("spr_button", button_frames())
    s[11] = ("spr_sand_paper", [sand_tile(PAPER, True)])
    s[12] = ("spr_info_panel", info_panels())
    s[13] = ("spr_deep_water_paper", [deep_tile(PAPER, True)])
    s[14] = ("spr_map_frame", map_frames())
    s[15] = ("spr_water_paper", water_frames(PAPER, True))
    s[16] = ("spr_ground_color", [ground_tile(COLOR, False)])
    s[17] = ("spr_cursor", [cursor()])
    s[18] = ("spr_walls_color", object_frames(walls, COLOR, False))
    s[19] = ("spr_ui_overlay", ui_overlays())
    s[20] = ("spr_progress", [progress_strip()])
    s[21] = ("spr_walls_paper", object_frames(walls, PAPER, True))
    s[22] = ("spr_deep_water_color", [deep_tile(COLOR, False)])
    s[23] = ("spr_dialog_panel", dialog_panels())
    s[24] = ("spr_selection", [selection_mark()])
    s[25] = ("spr_placeholder", [placeholder()])
    s[26] = ("spr_trees_paper", object_frames(tree, PAPER, True))
    s[27] = ("spr_trees_color", object_frames(tree, COLOR, False))
    s[28] = ("spr_banners", [banner(v) for v in range(24)])
    s[29] = ("spr_water_color", water_frames(COLOR, False))
    s[30] = ("spr_compass_palette", [compass_thumb(v) for v in range(30)])
    s[31] = ("spr_mountains_color", object_frames(mountain, COLOR, False))
    s[32] = ("spr_sand_color", [sand_tile(COLOR, False)])
    s[33] = ("spr_mountains_paper", object_frames(mountain, PAPER, True))
    s[34] = ("spr_buildings_paper", object_frames(building, PAPER, True))
    s[35] = ("spr_ground_paper", [ground_tile(PAPER, True)])
    s[36] = ("spr_buildings_color", object_frames(building, COLOR, False))
    return s


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
    root = os.path.abspath(root)
    for sub in ("sprites", "fonts", "embedded"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    for num, (stem, frames) in sorted(all_sprites().items()):
        write_png(os.path.join(root, "sprites", stem + ".png"), D.strip(frames))
    tex, table = build_font(FONT0_CODES, 9, 0, 256, 64, short=True)
    write_png(os.path.join(root, "fonts", "font0.png"), tex)
    write_glyph_table(os.path.join(root, "fonts", "font0.glyphs"), "Font 0: the editor's text font",
                      "fonts/font0.png", table)
    tex, table = build_font(list(range(32, 137)), 13, 1, 256, 128, extra=glyphs.DEBUG_EXTRA)
    write_png(os.path.join(root, "embedded", "debug_font.png"), tex)
    write_glyph_table(os.path.join(root, "embedded", "debug_font.glyphs"),
                      "The runtime's own font (debug overlay and default font), codes 32 to 136",
                      "embedded/debug_font.png", table)


if __name__ == "__main__":
    main()
