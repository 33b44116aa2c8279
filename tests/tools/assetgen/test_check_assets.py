#!/usr/bin/env python3
"""The asset checker finds the faults it exists for: each case breaks a copy of assets/ in one
way and expects a fault naming it."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tools", "assetgen"))
import check_assets  # noqa: E402
from pngio import Image, write_png  # noqa: E402


class BrokenAssets(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.root = os.path.join(self.tmp, "assets")
        shutil.copytree(os.path.join(SRC, "assets"), self.root)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def edit(self, rel, old, new):
        p = os.path.join(self.root, rel)
        with open(p) as f:
            s = f.read()
        self.assertIn(old, s)
        with open(p, "w") as f:
            f.write(s.replace(old, new, 1))

    def faults(self):
        return "\n".join(check_assets.check(self.root))

    def test_intact_copy_passes(self):
        self.assertEqual(self.faults(), "")

    def test_missing_frame_file(self):
        os.remove(os.path.join(self.root, "sprites", "spr_water_paper.png"))
        self.assertIn("missing image file sprites/spr_water_paper.png", self.faults())

    def test_corrupt_png(self):
        with open(os.path.join(self.root, "sprites", "spr_button.png"), "r+b") as f:
            f.seek(40)
            f.write(b"\x00\x00\x00\x00")
        self.assertIn("does not decode", self.faults())

    def test_frame_size_disagrees_with_strip(self):
        self.edit("manifest/sprites.txt", "sprite 24 spr_selection\n  size 20 20", "sprite 24 spr_selection\n  size 20 21")
        self.assertIn("spr_selection", self.faults())

    def test_wrong_frame_count_of_shore_sprite(self):
        write_png(os.path.join(self.root, "sprites", "spr_water_color.png"), Image(8 * 15, 8, (1, 2, 3, 255)))
        self.edit("manifest/sprites.txt", "frames 16 sprites/spr_water_color.png", "frames 15 sprites/spr_water_color.png")
        f = self.faults()
        self.assertIn("sprite 29: frames is 15, the code needs 16", f)
        self.assertIn("sprites 15 and 29 (paper and colour) differ in frames", f)

    def test_controller_sprite_needs_eleven_frames(self):
        self.edit("manifest/objects.txt", "object 8 obj_realmsmith\n  sprite 8", "object 8 obj_realmsmith\n  sprite 24")
        f = self.faults()
        self.assertIn("exactly 11 frames", f)
        self.assertIn("obj_realmsmith: sprite 24, the code needs 8", f)

    def test_object_mask_larger_than_cell(self):
        self.edit("manifest/sprites.txt", "frames 30 sprites/spr_trees_paper.png\n  bbox manual 4 8 11 15",
                  "frames 30 sprites/spr_trees_paper.png\n  bbox full")
        self.assertIn("sprite 26: mask covers", self.faults())

    def test_origin_of_button(self):
        self.edit("manifest/sprites.txt", "size 80 12\n  origin 40 0", "size 80 12\n  origin 0 0")
        self.assertIn("sprite 10: ox is 0, the code needs 40", self.faults())

    def test_missing_layer_and_bad_layer_order(self):
        self.edit("manifest/rooms.txt", "layer Sand 200 instances", "layer Sand 350 instances")
        self.edit("manifest/rooms.txt", "  layer Banners -1000 instances\n", "")
        f = self.faults()
        self.assertIn("lacks the layer Banners", f)
        self.assertIn("layer Ground must lie under Sand", f)

    def test_controller_created_after_changelog(self):
        self.edit("manifest/rooms.txt", "  instance 100000 obj_realmsmith 200 160 Water_Tiles\n", "")
        self.edit("manifest/rooms.txt", "  instance 100006 obj_changelog 0 0 Instances\n",
                  "  instance 100006 obj_changelog 0 0 Instances\n  instance 100000 obj_realmsmith 200 160 Water_Tiles\n")
        self.assertIn("the controller must be created first", self.faults())

    def test_room_too_small_and_water_gap(self):
        self.edit("manifest/rooms.txt", "size 656 480", "size 640 480")
        self.edit("manifest/rooms.txt", "  instance 100004 obj_map_water 328 240 Water\n", "")
        f = self.faults()
        self.assertIn("at least 656x480", f)
        self.assertIn("water background leaves", f)

    def test_event_bound_to_unknown_code_entry(self):
        self.edit("manifest/objects.txt", "event Alarm 2 1 pfl_Object_obj_water_tiles_Alarm_1",
                  "event Alarm 2 1 pfl_Object_obj_water_tiles_Alarm_3")
        f = self.faults()
        self.assertIn("pfl_Object_obj_water_tiles_Alarm_3 is not in code.txt", f)
        self.assertIn("pfl_Object_obj_water_tiles_Alarm_1 is bound to no object event", f)

    def test_code_table_order(self):
        self.edit("manifest/code.txt", "entry 66 pfl_Script_execute_shell_simple", "entry 70 pfl_Script_execute_shell_simple")
        self.assertIn("numbered 0, 1, 2", self.faults())

    def test_parent_of_loaded_banner(self):
        self.edit("manifest/objects.txt", "object 3 obj_map_banners_load\n  sprite 28\n  mask -1\n  parent 9",
                  "object 3 obj_map_banners_load\n  sprite 28\n  mask -1\n  parent -1")
        self.assertIn("obj_map_banners_load: parent -1, expected 9", self.faults())

    def test_font_lacks_latin_letter(self):
        self.edit("fonts/font0.glyphs", "\nglyph 233 ", "\n# glyph 233 ")
        self.assertIn("lacks the glyph of code 233", self.faults())

    def test_unclosed_block(self):
        p = os.path.join(self.root, "manifest", "game.txt")
        with open(p, "a") as f:
            f.write("sprite 99 dangling\n  size 1 1\n")
        self.assertIn("not closed", self.faults())


if __name__ == "__main__":
    unittest.main()
