#!/usr/bin/env python3
"""Turns the editor's asset manifests (assets/manifest/*.txt, format in assets/README.md) into the
data-file builder's JSON manifest (keys described at the top of tools/datafile/Datafile_Manifest.cpp).

    datawin.py ASSETS OUT.json [--rooms full|names]

The builder reads the sprites and fonts from the assets folder itself ("asset_sprites",
"asset_fonts"), so their PNG strips, boxes and glyph tables are read in one place; this converter
writes everything else: the header and options from game.txt, the object types with their events
(each naming its code entry of code.txt), the extension package and the rooms. The compiled
application ("application": true) brings the code entries, scripts and global initialisation in
the order of Scripts/Scripts_App.def; scripts.txt and code.txt are checked against each other here
so that a manifest naming an entry that does not exist fails the build.

With --rooms names a room is written by its name only (an empty room of that name); --rooms full
(the default) writes its size, views, layers and instances.
"""
import argparse
import json
import os
import sys

import manifest

EVENT_TYPES = {"Create": 0, "Destroy": 1, "Alarm": 2, "Step": 3, "Mouse": 6, "Other": 7, "Draw": 8}


class ConvertError(Exception):
    pass


def _yes(block, key, default=None):
    v = block.one(key, [default] if default is not None else None)
    if v[0] not in ("yes", "no", "on", "off"):
        raise ConvertError("%s: %s %s: '%s' must be yes or no" % (block.where, block.kind, block.name, key))
    return v[0] in ("yes", "on")


def _ints(block, key, count):
    v = block.one(key)
    try:
        out = [int(x, 0) for x in v]
    except ValueError:
        raise ConvertError("%s: %s %s: '%s' takes numbers" % (block.where, block.kind, block.name, key))
    if len(out) != count:
        raise ConvertError("%s: %s %s: '%s' takes %d values" % (block.where, block.kind, block.name, key, count))
    return out


def _bgr(text, where):
    """'#RRGGBB' -> the runtime's 0xBBGGRR."""
    if len(text) != 7 or text[0] != "#":
        raise ConvertError("%s: colour '%s' is not #RRGGBB" % (where, text))
    rgb = int(text[1:], 16)
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16)


def _abgr(text, where):
    """'0xAARRGGBB' -> 0xAABBGGRR."""
    try:
        v = int(text, 16)
    except ValueError:
        raise ConvertError("%s: colour '%s' is not 0xAARRGGBB" % (where, text))
    return (v & 0xFF00FF00) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF)


def _slots(blocks, what):
    """Blocks placed at their resource numbers; None fills the gaps."""
    out = []
    for b in blocks:
        if b.number < 0:
            raise ConvertError("%s: %s %s has a negative number" % (b.where, what, b.name))
        while len(out) <= b.number:
            out.append(None)
        if out[b.number] is not None:
            raise ConvertError("%s: %s number %d is used twice" % (b.where, what, b.number))
        out[b.number] = b
    return out


def convert_game(block, rooms):
    width, height = _ints(block, "window", 2)
    speed = _ints(block, "game_speed", 1)[0]
    order = [int(r) for r in block.one("room_order")]
    for r in order:
        if r < 0 or r >= len(rooms) or rooms[r] is None:
            raise ConvertError("%s: room_order names room %d, which does not exist" % (block.where, r))
    last_id = 100000
    for r in rooms:
        for inst in r.all("instance") if r else []:
            last_id = max(last_id, int(inst[0]))
    header = {
        "game_name": block.one("name")[0],
        "display_name": block.one("display_name")[0],
        "window_width": width,
        "window_height": height,
        "fps": speed,
        "last_instance_id": last_id,
    }
    colour = _abgr(block.one("draw_colour")[0], block.where)
    options = {"constants": [["@@DrawColour", str(colour)]]}
    return header, options, order


def convert_objects(blocks, entries):
    slots = _slots(blocks, "object")
    out = []
    for b in slots:
        if b is None:
            out.append(None)
            continue
        events = []
        for ev in b.all("event"):
            if len(ev) != 4:
                raise ConvertError("%s: object %s: event <name> <type> <subtype> <entry>" % (b.where, b.name))
            name, etype, subtype, entry = ev[0], int(ev[1]), int(ev[2]), ev[3]
            if EVENT_TYPES.get(name) != etype:
                raise ConvertError("%s: object %s: event %s is not of type %d" % (b.where, b.name, name, etype))
            if entry not in entries:
                raise ConvertError("%s: object %s: code entry %s is not in code.txt" % (b.where, b.name, entry))
            events.append({"type": etype, "subtype": subtype, "code": entry})
        parent = int(b.one("parent")[0])
        out.append({
            "name": b.name,
            "sprite": int(b.one("sprite")[0]),
            "mask": int(b.one("mask")[0]),
            "parent": parent,
            "depth": int(b.one("depth")[0]),
            "visible": _yes(b, "visible"),
            "solid": _yes(b, "solid"),
            "persistent": _yes(b, "persistent"),
            "events": events,
        })
    for o in out:
        if o and o["parent"] != -1 and (o["parent"] >= len(out) or out[o["parent"]] is None):
            raise ConvertError("object %s: parent %d does not exist" % (o["name"], o["parent"]))
    return out


def check_scripts(scripts, entries):
    for s in scripts:
        for entry in s.one("code"):
            if entry not in entries:
                raise ConvertError("%s: script %s: code entry %s is not in code.txt" % (s.where, s.name, entry))


def convert_extensions(blocks):
    out = []
    for b in _slots(blocks, "extension"):
        if b is None:
            out.append(None)
            continue
        functions = []
        for f in b.all("function"):
            if len(f) < 4:
                raise ConvertError("%s: extension %s: function <id> <name> <symbol> <result> <arguments...>" % (b.where, b.name))
            functions.append({"name": f[1], "id": int(f[0]), "symbol": f[2], "result": f[3], "arguments": f[4:]})
        out.append({"name": b.name, "files": [{"file": b.one("file")[0], "functions": functions}]})
    return out


def convert_room(b, objects, full):
    if not full:
        return b.name
    names = {o["name"] for o in objects if o}
    width, height = _ints(b, "size", 2)
    views = []
    for v in b.all("view"):
        if len(v) != 11:
            raise ConvertError("%s: room %s: view <index> <visible> <x y w h> <x y w h> <follow>" % (b.where, b.name))
        index = int(v[0])
        while len(views) <= index:
            views.append({"visible": False})
        follow = int(v[10])
        if follow != -1:
            if follow < 0 or follow >= len(objects) or objects[follow] is None:
                raise ConvertError("%s: room %s: view %d follows object %d, which does not exist" % (b.where, b.name, index, follow))
            follow = objects[follow]["name"]
        views[index] = {"visible": v[1] in ("yes", "on"), "view": [int(x) for x in v[2:6]],
                        "port": [int(x) for x in v[6:10]], "follow": follow}
    layers, by_name = [], {}
    for n, l in enumerate(b.all("layer")):
        if len(l) != 3 or l[2] != "instances":
            raise ConvertError("%s: room %s: layer <name> <depth> instances" % (b.where, b.name))
        if l[0] in by_name:
            raise ConvertError("%s: room %s: layer %s is named twice" % (b.where, b.name, l[0]))
        layer = {"name": l[0], "id": n, "depth": int(l[1]), "type": "instances", "visible": True, "instances": []}
        by_name[l[0]] = layer
        layers.append(layer)
    instances, ids = [], set()
    for i in b.all("instance"):
        if len(i) != 5:
            raise ConvertError("%s: room %s: instance <id> <object> <x> <y> <layer>" % (b.where, b.name))
        iid, obj, x, y, layer = int(i[0]), i[1], int(i[2]), int(i[3]), i[4]
        if obj not in names:
            raise ConvertError("%s: room %s: instance %d of unknown object %s" % (b.where, b.name, iid, obj))
        if layer not in by_name:
            raise ConvertError("%s: room %s: instance %d on unknown layer %s" % (b.where, b.name, iid, layer))
        if iid in ids:
            raise ConvertError("%s: room %s: instance id %d is used twice" % (b.where, b.name, iid))
        ids.add(iid)
        by_name[layer]["instances"].append(iid)
        instances.append({"id": iid, "object": obj, "x": x, "y": y})
    return {
        "name": b.name,
        "width": width,
        "height": height,
        "speed": _ints(b, "speed", 1)[0],
        "persistent": _yes(b, "persistent"),
        "colour": _bgr(b.one("colour")[0], b.where),
        "show_colour": _yes(b, "show_colour"),
        "views_enabled": _yes(b, "views"),
        "clear_view_background": _yes(b, "clear_view_background"),
        "views": views,
        "layers": layers,
        "instances": instances,
    }


def convert(assets_dir, full_rooms=True):
    m = manifest.load(assets_dir)
    games = m.get("game", [])
    if len(games) != 1:
        raise ConvertError("game.txt holds %d game blocks, not one" % len(games))
    entries = {b.name for b in m.get("code", [])}
    objects = convert_objects(m.get("objects", []), entries)
    check_scripts(m.get("scripts", []), entries)
    rooms = _slots(m.get("rooms", []), "room")
    header, options, order = convert_game(games[0], rooms)
    assets = os.path.abspath(assets_dir)
    return {
        "header": header,
        "options": options,
        "application": True,
        "asset_sprites": assets,
        "asset_fonts": assets,
        "objects": objects,
        "extensions": convert_extensions(m.get("extensions", [])),
        "rooms": [convert_room(r, objects, full_rooms) if r else None for r in rooms],
        "room_order": order,
    }


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("assets")
    ap.add_argument("out")
    ap.add_argument("--rooms", choices=("full", "names"), default="full")
    a = ap.parse_args(argv)
    try:
        desc = convert(a.assets, a.rooms == "full")
    except (ConvertError, manifest.ManifestError) as e:
        print("datawin: %s" % e, file=sys.stderr)
        return 1
    tmp = a.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(desc, f, indent=1, ensure_ascii=False)
        f.write("\n")
    os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
