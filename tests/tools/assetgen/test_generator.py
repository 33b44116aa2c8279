#!/usr/bin/env python3
"""The committed art is what the generator draws: regenerating into a scratch folder gives the
same pixels for every committed image, and the shore frames join without seams."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tools", "assetgen"))
from pngio import read_png  # noqa: E402
import contact_sheet  # noqa: E402


class Generator(unittest.TestCase):
    def test_committed_images_match_generator(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.check_call([sys.executable, os.path.join(SRC, "tools", "assetgen", "gen_assets.py"), tmp])
            for sub in ("sprites", "fonts", "embedded"):
                for fn in sorted(os.listdir(os.path.join(tmp, sub))):
                    fresh = os.path.join(tmp, sub, fn)
                    kept = os.path.join(SRC, "assets", sub, fn)
                    self.assertTrue(os.path.exists(kept), "%s/%s is not committed" % (sub, fn))
                    if fn.endswith(".png"):
                        a, b = read_png(fresh), read_png(kept)
                        self.assertEqual((a.w, a.h, bytes(a.px)), (b.w, b.h, bytes(b.px)), fn)
                    else:
                        with open(fresh) as f1, open(kept) as f2:
                            self.assertEqual(f1.read(), f2.read(), fn)

    def test_shore_sample_uses_all_sixteen_frames(self):
        self.assertEqual(contact_sheet.sample_frames_used(contact_sheet.SAMPLE), set(range(16)))

    def test_shore_frames_join(self):
        """Side by side, two water cells with the same up and down shores and no shore on the
        edge between them continue those bands: the pixels along the common edge equal those of
        the cell with only the up and down shores."""
        for stem in ("spr_water_paper", "spr_water_color"):
            sheet = read_png(os.path.join(SRC, "assets", "sprites", stem + ".png"))
            cells = [sheet.crop(8 * k, 0, 8, 8) for k in range(16)]
            marks = {v: k for k, v in contact_sheet.SHORE_FRAME.items()}
            for a in range(16):
                for b in range(16):
                    (ua, da, _, ra), (ub, db, lb, _) = marks[a], marks[b]
                    if (ua, da) != (ub, db) or ra or lb:
                        continue
                    ref = cells[contact_sheet.SHORE_FRAME[(ua, da, 0, 0)]]
                    for y in range(8):
                        self.assertEqual(cells[a].get(7, y), ref.get(7, y), "%s %d row %d" % (stem, a, y))
                        self.assertEqual(cells[b].get(0, y), ref.get(0, y), "%s %d row %d" % (stem, b, y))

if __name__ == "__main__":
    unittest.main()
