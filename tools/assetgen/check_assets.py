#!/usr/bin/env python3
"""Checks the asset manifests against what the editor's code relies on, and that every image
exists, decodes and has the size its manifest entry gives. Usage: check_assets.py <assets dir>.
Exits non-zero and lists every fault found."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import manifest  # noqa: E402
from pngio import PngError, read_png  # noqa: E402

# sprite number -> (frames, width, height, origin x, origin y, bbox) as the editor's code uses it;
# None leaves a field free
SPRITES = {
    0: (1, 40, 32, 0, 0, None), 1: (30, None, None, None, None, "cell"), 2: (2, None, None, 0, 0, None),
    4: (24, 32, 20, 0, 0, None), 5: (6, 16, 16, 0, 0, None), 7: (1, 8, 8, 0, 0, "full"),
    6: (1, 8, 8, 0, 0, "full"), 8: (11, 16, 16, 0, 0, "manual 0 0 7 7"), 10: (4, 80, 12, 40, 0, None),
    11: (1, 8, 8, 0, 0, "full"), 12: (2, None, None, None, None, None), 13: (1, 8, 8, 0, 0, "full"),
    14: (11, None, None, None, None, None), 15: (16, 8, 8, 0, 0, "full"), 16: (1, 8, 8, 0, 0, "full"),
    17: (1, None, None, 0, 0, None), 19: (8, 400, 320, 0, 0, None), 20: (1, 128, 6, 0, 0, None),
    22: (1, 8, 8, 0, 0, "full"), 23: (2, None, None, None, None, None), 24: (1, 20, 20, 0, 0, None),
    28: (24, None, None, None, None, "cell_right"), 29: (16, 8, 8, 0, 0, "full"), 30: (30, None, None, None, None, "cell"),
    32: (1, 8, 8, 0, 0, "full"), 35: (1, 8, 8, 0, 0, "full"),
}
for n in (3, 9, 18, 21, 26, 27, 31, 33, 34, 36):
    SPRITES[n] = (30, None, None, None, None, "cell")
# the paper and colour pairs of the sprite tables, which must agree in frames and geometry
PAIRS = [(35, 16), (11, 32), (7, 6), (15, 29), (13, 22), (26, 27), (33, 31), (34, 36), (9, 3), (21, 18)]

OBJECTS = {0: "obj_map_water", 1: "obj_save_file", 2: "obj_map_water_deep", 3: "obj_map_banners_load",
           4: "obj_changelog", 5: "obj_clear_map", 6: "obj_delete_file", 7: "obj_water_tiles",
           8: "obj_realmsmith", 9: "obj_map_banners", 10: "obj_change_name", 11: "obj_map_compass",
           12: "obj_load_file", 13: "obj_change_size", 14: "obj_export_map", 15: "obj_map_objects",
           16: "obj_map_tiles", 17: "obj_frame", 18: "obj_map_roads", 19: "obj_map_sand"}
# object -> (sprite, parent) the code relies on (None: free)
OBJECT_NEEDS = {7: (15, -1), 8: (8, -1), 9: (28, -1), 3: (28, 9), 11: (1, -1), 17: (14, -1), 0: (2, -1),
                2: (13, -1), 16: (35, -1), 18: (7, -1), 19: (11, -1)}
LAYERS = ["Instances", "Deep_Water", "Ground", "Sand", "Roads", "Objects", "Banners"]
MAP_LAYERS_ABOVE_CELLS = ["Deep_Water", "Ground", "Sand", "Roads", "Objects", "Banners"]
ROOM_MUST_HOLD = ["obj_realmsmith", "obj_changelog", "obj_frame", "obj_map_water"]
EVENT_TYPES = {"Create": 0, "Destroy": 1, "Alarm": 2, "Step": 3, "Mouse": 6, "Other": 7, "Draw": 8}


class Checker:
    def __init__(self, root):
        self.root = root
        self.faults = []
        self.images = {}

    def fault(self, msg):
        self.faults.append(msg)

    def image(self, rel):
        if rel in self.images:
            return self.images[rel]
        path = os.path.join(self.root, rel)
        im = None
        if not os.path.isfile(path):
            self.fault("missing image file %s" % rel)
        else:
            try:
                im = read_png(path)
            except PngError as e:
                self.fault("image does not decode: %s" % e)
        self.images[rel] = im
        return im

    def ints(self, blk, key, n):
        vals = blk.one(key)
        try:
            out = [int(v, 0) for v in vals[:n]]
        except ValueError:
            self.fault("%s: %s %s: '%s' needs %d integers" % (blk.where, blk.kind, blk.name, key, n))
            return [0] * n
        if len(out) != n:
            self.fault("%s: %s %s: '%s' needs %d integers" % (blk.where, blk.kind, blk.name, key, n))
            return (out + [0] * n)[:n]
        return out

    # ------------------------------------------------------------ sprites
    def sprites(self, blocks):
        seen = {}
        for b in blocks:
            if b.kind != "sprite":
                self.fault("%s: sprites.txt holds a %s" % (b.where, b.kind))
                continue
            if b.number in seen:
                self.fault("%s: sprite %d defined twice" % (b.where, b.number))
            w, h = self.ints(b, "size", 2)
            ox, oy = self.ints(b, "origin", 2)
            fr = b.one("frames")
            try:
                count = int(fr[0])
            except (ValueError, IndexError):
                self.fault("%s: sprite %s: frames needs a count and a file" % (b.where, b.name))
                continue
            if len(fr) != 2 or count < 1:
                self.fault("%s: sprite %s: frames needs a count and a file" % (b.where, b.name))
                continue
            im = self.image(fr[1])
            if im is not None and (im.w != w * count or im.h != h):
                self.fault("%s: sprite %s: %s is %dx%d, expected %d frames of %dx%d (%dx%d)" % (
                    b.where, b.name, fr[1], im.w, im.h, count, w, h, w * count, h))
            if im is not None and im.w == w * count and im.h == h:
                for k in range(count):
                    if not any(im.get(k * w + x, y)[3] for y in range(h) for x in range(w)):
                        if b.number != 19 or k != 6:
                            self.fault("sprite %s: frame %d is empty" % (b.name, k))
            bbox = b.one("bbox")
            if bbox[0] == "manual":
                if len(bbox) != 5:
                    self.fault("%s: sprite %s: bbox manual needs left top right bottom" % (b.where, b.name))
                else:
                    l, t, r, bt = (int(v) for v in bbox[1:])
                    if not (0 <= l <= r < w and 0 <= t <= bt < h):
                        self.fault("%s: sprite %s: bbox outside the %dx%d frame" % (b.where, b.name, w, h))
            elif bbox != ["full"] and bbox != ["auto"]:
                self.fault("%s: sprite %s: bbox must be auto, full or manual" % (b.where, b.name))
            if b.one("collision") not in (["rect"], ["precise"], ["rotated"]):
                self.fault("%s: sprite %s: collision must be rect, precise or rotated" % (b.where, b.name))
            if b.one("separate_masks", ["no"]) not in (["yes"], ["no"]):
                self.fault("%s: sprite %s: separate_masks must be yes or no" % (b.where, b.name))
            seen[b.number] = dict(blk=b, w=w, h=h, ox=ox, oy=oy, frames=count, bbox=bbox)
        for n, (frames, w, h, ox, oy, bbox) in sorted(SPRITES.items()):
            s = seen.get(n)
            if s is None:
                self.fault("sprite %d is used by the editor's code but missing" % n)
                continue
            for key, want in (("frames", frames), ("w", w), ("h", h), ("ox", ox), ("oy", oy)):
                if want is not None and s[key] != want:
                    self.fault("sprite %d: %s is %d, the code needs %d" % (n, key, s[key], want))
            if bbox is not None:
                self.check_mask(n, s, bbox)
        for a, c in PAIRS:
            if a in seen and c in seen:
                for key in ("frames", "w", "h", "ox", "oy", "bbox"):
                    if seen[a][key] != seen[c][key]:
                        self.fault("sprites %d and %d (paper and colour) differ in %s" % (a, c, key))
        for n in range(0, 37):
            if n not in seen:
                self.fault("sprite number %d has no entry" % n)
        return seen

    def check_mask(self, n, s, want):
        """The mask's box in room pixels, relative to the instance position."""
        bb = s["bbox"]
        if bb[0] == "manual":
            l, t, r, b = (int(v) for v in bb[1:])
        else:
            l, t, r, b = 0, 0, s["w"] - 1, s["h"] - 1
        box = (l - s["ox"], t - s["oy"], r - s["ox"], b - s["oy"])
        if want == "full" and bb != ["full"]:
            self.fault("sprite %d: the map cell tests need a full 8x8 mask" % n)
        elif want == "cell" and box != (0, 0, 7, 7):
            self.fault("sprite %d: mask covers %s around the instance, the code needs its own cell (0,0)-(7,7)" % (n, box))
        elif want == "cell_right" and box != (0, 0, 7, 6) and box != (0, 0, 7, 7):
            self.fault("sprite %d: banner mask covers %s, the code needs the 8 pixels right of the origin" % (n, box))
        elif want.startswith("manual") and bb != want.split():
            self.fault("sprite %d: bbox is %s, the code needs %s" % (n, " ".join(bb), want))

    # ------------------------------------------------------------ code, objects, scripts
    def code(self, blocks):
        entries = {}
        for i, b in enumerate(blocks):
            if b.kind != "entry" or b.number != i:
                self.fault("%s: code entries must be numbered 0, 1, 2 ... in table order" % b.where)
            entries[b.name] = b
        if len(blocks) != 68:
            self.fault("code.txt holds %d entries, the compiled application has 68" % len(blocks))
        for b in blocks:
            kind = b.one("kind")[0]
            if kind == "event":
                obj = b.one("object")[0]
                ev = b.one("event")
                want = "pfl_Object_%s_%s_%s" % (obj, ev[0], ev[2])
                if want != b.name:
                    self.fault("%s: entry %s does not match its object and event (%s)" % (b.where, b.name, want))
                if EVENT_TYPES.get(ev[0]) != int(ev[1]):
                    self.fault("%s: event %s has type %s" % (b.where, ev[0], ev[1]))
        return entries

    def objects(self, blocks, sprites, code):
        seen = {}
        for b in blocks:
            seen[b.number] = b
            if OBJECTS.get(b.number) != b.name:
                self.fault("%s: object %d is %s, the code names it %s" % (b.where, b.number, b.name,
                                                                          OBJECTS.get(b.number)))
            spr = self.ints(b, "sprite", 1)[0]
            mask = self.ints(b, "mask", 1)[0]
            parent = self.ints(b, "parent", 1)[0]
            for key, v in (("sprite", spr), ("mask", mask)):
                if v != -1 and v not in sprites:
                    self.fault("%s: object %s: %s %d does not exist" % (b.where, b.name, key, v))
            if parent != -1 and parent not in OBJECTS:
                self.fault("%s: object %s: parent %d does not exist" % (b.where, b.name, parent))
            for key in ("visible", "solid", "persistent"):
                if b.one(key) not in (["yes"], ["no"]):
                    self.fault("%s: object %s: %s must be yes or no" % (b.where, b.name, key))
            if b.number in OBJECT_NEEDS:
                ws, wp = OBJECT_NEEDS[b.number]
                if ws is not None and spr != ws:
                    self.fault("object %s: sprite %d, the code needs %d" % (b.name, spr, ws))
                if wp is not None and parent != wp:
                    self.fault("object %s: parent %d, expected %d" % (b.name, parent, wp))
            for ev in b.all("event"):
                if len(ev) != 4:
                    self.fault("%s: object %s: event needs name, type, subtype, code entry" % (b.where, b.name))
                    continue
                e = code.get(ev[3])
                if e is None:
                    self.fault("%s: object %s: code entry %s is not in code.txt" % (b.where, b.name, ev[3]))
                elif e.one("object") != [b.name] or e.one("event") != ev[:3]:
                    self.fault("%s: object %s: event %s disagrees with code.txt" % (b.where, b.name, ev[3]))
        for n in OBJECTS:
            if n not in seen:
                self.fault("object %d (%s) is missing" % (n, OBJECTS[n]))
        bound = {ev[3] for b in blocks for ev in b.all("event") if len(ev) == 4}
        for name, e in code.items():
            if e.one("kind") == ["event"] and name not in bound:
                self.fault("code entry %s is bound to no object event" % name)
        # ancestry must be a tree
        for b in blocks:
            k, steps = b.number, 0
            while k != -1 and k in seen and steps < 40:
                k = int(seen[k].one("parent")[0])
                steps += 1
            if steps >= 40:
                self.fault("object %s: parent chain loops" % b.name)
        # the controller's sprite: one frame per tool
        if 8 in seen and 8 in sprites:
            if sprites[int(seen[8].one("sprite")[0])]["frames"] != 11:
                self.fault("the controller's sprite must have exactly 11 frames (one per tool)")
        return seen

    def scripts(self, blocks, code):
        names = {b.name for b in blocks}
        for want in ("Save_Map", "Load_Map", "execute_shell_simple"):
            if want not in names:
                self.fault("script %s is missing" % want)
        for b in blocks:
            for c in b.one("code"):
                if c not in code:
                    self.fault("%s: script %s: code entry %s is not in code.txt" % (b.where, b.name, c))

    # ------------------------------------------------------------ rooms
    def rooms(self, blocks, objects):
        if not blocks or blocks[0].number != 0:
            self.fault("there is no room 0")
            return
        r = blocks[0]
        w, h = self.ints(r, "size", 2)
        if w < 656 or h < 480:
            self.fault("room %s is %dx%d, the editor needs at least 656x480" % (r.name, w, h))
        views = {}
        for v in r.all("view"):
            if len(v) != 11:
                self.fault("%s: view needs 11 values" % r.where)
                continue
            views[int(v[0])] = v
        v1 = views.get(1)
        if v1 is None:
            self.fault("room %s has no view 1" % r.name)
        elif [int(x) for x in v1[4:6]] != [400, 320] or [int(x) for x in v1[8:10]] != [800, 640]:
            self.fault("view 1 must show 400x320 in an 800x640 port")
        layers = {}
        for ly in r.all("layer"):
            if len(ly) != 3 or ly[2] != "instances":
                self.fault("%s: layer needs name, depth and the type instances" % r.where)
                continue
            if ly[0] in layers:
                self.fault("layer %s defined twice" % ly[0])
            layers[ly[0]] = int(ly[1])
        for name in LAYERS:
            if name not in layers:
                self.fault("room %s lacks the layer %s" % (r.name, name))
        by_name = {b.name: b.number for b in objects.values()}
        made, ids = [], set()
        for inst in r.all("instance"):
            if len(inst) != 5:
                self.fault("%s: instance needs id, object, x, y, layer" % r.where)
                continue
            if inst[1] not in by_name:
                self.fault("instance %s: unknown object %s" % (inst[0], inst[1]))
            if inst[4] not in layers:
                self.fault("instance %s: unknown layer %s" % (inst[0], inst[4]))
            if inst[0] in ids:
                self.fault("instance id %s used twice" % inst[0])
            ids.add(inst[0])
            made.append(inst)
        for want in ROOM_MUST_HOLD:
            if want not in [m[1] for m in made]:
                self.fault("room %s holds no %s" % (r.name, want))
        if made and made[0][1] != "obj_realmsmith":
            self.fault("the controller must be created first: the others read the globals it sets")
        ctrl = [m for m in made if m[1] == "obj_realmsmith"]
        if len(ctrl) != 1:
            self.fault("the room must hold exactly one controller")
        elif ctrl[0][4] in layers:
            cl = layers[ctrl[0][4]]
            for name in MAP_LAYERS_ABOVE_CELLS:
                if name in layers and layers[name] >= cl:
                    self.fault("layer %s must be drawn over the controller's layer of map cells" % name)
            if ctrl[0][4] in LAYERS:
                self.fault("the map cells need a layer of their own, not %s" % ctrl[0][4])
        order = ["Deep_Water", "Ground", "Sand", "Roads"]
        for a, b in zip(order, order[1:]):
            if a in layers and b in layers and layers[a] <= layers[b]:
                self.fault("layer %s must lie under %s" % (a, b))
        if "Roads" in layers and layers["Roads"] <= 0:
            self.fault("layer Roads must lie under the map objects, whose depth is minus their y")
        water = [m for m in made if m[1] == "obj_map_water"]
        cover = set()
        for m in water:
            x, y = int(m[2]), int(m[3])
            for yy in range(y, y + 240, 8):
                for xx in range(x, x + 328, 8):
                    cover.add((xx, yy))
        missing = [(x, y) for y in range(0, h, 8) for x in range(0, w, 8) if (x, y) not in cover]
        if missing:
            self.fault("the water background leaves %d cells of the room bare, first %s" % (len(missing), missing[0]))

    # ------------------------------------------------------------ fonts and embedded images
    def glyph_table(self, rel, codes, max_h):
        try:
            img_rel, table = manifest.parse_glyphs(os.path.join(self.root, rel))
        except (OSError, manifest.ManifestError) as e:
            self.fault("glyph table %s: %s" % (rel, e))
            return None, []
        im = self.image(img_rel)
        have = {g[0] for g in table}
        for c in codes:
            if c not in have:
                self.fault("%s lacks the glyph of code %d" % (rel, c))
        if [g[0] for g in table] != sorted(have) or len(have) != len(table):
            self.fault("%s: glyphs must be sorted by code, each once" % rel)
        for (code, x, y, w, h, shift, off) in table:
            if h > max_h:
                self.fault("%s: glyph %d is %d pixels high (at most %d)" % (rel, code, h, max_h))
            if im is not None and (x < 0 or y < 0 or x + w > im.w or y + h > im.h):
                self.fault("%s: glyph %d lies outside the %dx%d image" % (rel, code, im.w, im.h))
            if im is not None and 33 <= code <= 126 and x + w <= im.w and y + h <= im.h:
                if not any(im.get(x + i, y + j)[3] for j in range(h) for i in range(w)):
                    self.fault("%s: glyph %d is blank" % (rel, code))
        return im, table

    def fonts(self, blocks, embedded):
        f0 = [b for b in blocks if b.number == 0]
        if not f0:
            self.fault("font 0 is missing")
        else:
            latin = [c for c in range(0xC0, 0x100) if c not in (0xD7, 0xF7)]
            self.glyph_table(f0[0].one("glyphs")[0], list(range(32, 127)) + latin, 11)
        dbg = [b for b in embedded if b.name == "debug_font"]
        if not dbg:
            self.fault("the embedded debug font is missing")
        else:
            b = dbg[0]
            im, table = self.glyph_table(b.one("glyphs")[0], list(range(32, 137)), 255)
            if im is not None and (im.w, im.h) != (256, 128):
                self.fault("the debug font image must be 256x128")
            if [g[0] for g in table] != list(range(32, 137)):
                self.fault("the debug font table must hold exactly the codes 32 to 136")
            at = [g for g in table if g[0] == 64]
            if at and at[0][4] + 2 != 15:
                self.fault("the debug font's '@' must be 13 pixels high (line height 15)")
            for g in table:
                if g[1] > 255 or g[2] > 255 or g[3] > 255 or g[4] > 255:
                    self.fault("debug font glyph %d does not fit the byte-sized table" % g[0])


def check(root):
    c = Checker(root)
    try:
        m = manifest.load(root)
    except (OSError, manifest.ManifestError) as e:
        return ["manifest does not parse: %s" % e]
    for need in ("sprites", "objects", "code", "rooms", "fonts", "embedded", "scripts"):
        if need not in m:
            c.fault("manifest/%s.txt is missing" % need)
    if c.faults:
        return c.faults
    try:
        sprites = c.sprites(m["sprites"])
        code = c.code(m["code"])
        objects = c.objects(m["objects"], sprites, code)
        c.scripts(m["scripts"], code)
        c.rooms(m["rooms"], objects)
        c.fonts(m["fonts"], m["embedded"])
    except manifest.ManifestError as e:
        c.fault(str(e))
    return c.faults


def main():
    faults = check(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets"))
    for f in faults:
        print("FAULT:", f)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
