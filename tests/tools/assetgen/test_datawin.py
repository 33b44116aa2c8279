#!/usr/bin/env python3
"""The manifests-to-builder converter: what the editor's data file is made of, and the faults of a
manifest it refuses (each case breaks a copy of assets/ in one way)."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tools", "assetgen"))
import datawin  # noqa: E402
import manifest  # noqa: E402


class Converted(unittest.TestCase):
    def test_editor_assets(self):
        d = datawin.convert(os.path.join(SRC, "assets"))
        self.assertEqual(d["header"]["window_width"], 800)
        self.assertEqual(d["header"]["window_height"], 640)
        self.assertEqual(d["header"]["last_instance_id"], 100006)
        self.assertEqual(d["options"]["constants"], [["@@DrawColour", str(0xFFFFFFFF)]])
        self.assertEqual(d["objects"][3]["parent"], 9)
        self.assertIn({"type": 6, "subtype": 60, "code": "pfl_Object_obj_realmsmith_Mouse_60"}, d["objects"][8]["events"])
        fn = d["extensions"][0]["files"][0]["functions"][0]
        self.assertEqual((fn["name"], fn["result"], fn["arguments"]), ("execute_shell_simple_raw", "real", ["string", "string", "string", "real"]))
        room = d["rooms"][0]
        self.assertEqual([i["id"] for i in room["instances"]][:2], [100000, 100001], "creation order kept")
        layers = {l["name"]: l for l in room["layers"]}
        self.assertEqual(layers["Water"]["instances"], [100001, 100002, 100003, 100004])
        self.assertEqual(layers["Instances"]["depth"], -6000)
        self.assertEqual(room["views"][1], {"visible": True, "view": [0, 0, 400, 320], "port": [0, 0, 800, 640], "follow": -1})
        self.assertEqual(datawin.convert(os.path.join(SRC, "assets"), full_rooms=False)["rooms"], ["rm_map"])

    def test_colours_in_the_runtime_byte_order(self):
        self.assertEqual(datawin._bgr("#123456", ""), 0x563412)
        self.assertEqual(datawin._abgr("0x80123456", ""), 0x80563412)

    def test_a_colour_word_is_not_a_comment(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("room 0 r\n  colour #A0B0C0  # the sea\n  note #abc\nend\n")
        try:
            b = manifest.parse_file(f.name)[0]
        finally:
            os.unlink(f.name)
        self.assertEqual(b.one("colour"), ["#A0B0C0"])
        self.assertEqual(b.one("note"), [], "a '#' word that is no colour still starts a comment")


class BrokenManifests(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.root = os.path.join(self.tmp, "assets")
        shutil.copytree(os.path.join(SRC, "assets", "manifest"), os.path.join(self.root, "manifest"))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_faults(self):
        cases = [
            ("objects.txt", "event Draw 8 0 pfl_Object_obj_save_file_Draw_0", "event Draw 8 0 pfl_nothing", "pfl_nothing"),
            ("objects.txt", "event Step 3 0", "event Step 2 0", "is not of type"),
            ("objects.txt", "parent 9", "parent 40", "parent 40"),
            ("scripts.txt", "code pfl_Script_execute_shell_simple", "code pfl_gone", "pfl_gone"),
            ("rooms.txt", "instance 100005 obj_frame", "instance 100005 obj_nothing", "obj_nothing"),
            ("rooms.txt", "100006 obj_changelog 0 0 Instances", "100006 obj_changelog 0 0 Nowhere", "Nowhere"),
            ("rooms.txt", "instance 100002", "instance 100001", "used twice"),
            ("rooms.txt", "colour #000000", "colour black", "#RRGGBB"),
            ("game.txt", "room_order 0", "room_order 0 3", "room 3"),
        ]
        for rel, old, new, fault in cases:
            with self.subTest(new=new):
                path = os.path.join(self.root, "manifest", rel)
                with open(path) as f:
                    text = f.read()
                self.assertIn(old, text)
                with open(path, "w") as f:
                    f.write(text.replace(old, new, 1))
                try:
                    with self.assertRaises(datawin.ConvertError) as e:
                        datawin.convert(self.root)
                    self.assertIn(fault, str(e.exception))
                finally:
                    with open(path, "w") as f:
                        f.write(text)


if __name__ == "__main__":
    unittest.main()
