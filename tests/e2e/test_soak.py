#!/usr/bin/env python3
"""The soak driver's own rules: its input is a function of the seed, never closes the window and
keeps frames in order; its memory check tells a leak from the allocator's swings."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402


class SoakInput(unittest.TestCase):
    def test_seeded_ordered_and_never_closing(self):
        a = soak.make_script(4000, 3)
        self.assertEqual(a, soak.make_script(4000, 3))
        self.assertNotEqual(a, soak.make_script(4000, 4))
        frames = [int(l.split()[1]) for l in a.splitlines()]
        self.assertEqual(frames, sorted(frames))
        self.assertLess(frames[-1], 4000)
        words = {l.split()[2] for l in a.splitlines()}
        self.assertNotIn("close", words)
        self.assertTrue({"ldown", "lup", "key", "char", "wheel", "answer", "mousemove"} <= words)


class SoakMemory(unittest.TestCase):
    def test_verdicts(self):
        flat = [(f, 40000 + (f * 7919) % 900) for f in range(100, 100001, 100)]
        leak = [(f, 40000 + f // 10) for f in range(100, 100001, 100)]        # 100 bytes a frame
        warm_only = [(f, 40000 + min(f, 20000)) for f in range(100, 100001, 100)]
        self.assertIsNone(soak.memory_verdict(flat, 100000))
        self.assertIsNone(soak.memory_verdict(warm_only, 100000), "growth during the warm-up is allowed")
        self.assertIn("kept growing", soak.memory_verdict(leak, 100000))


if __name__ == "__main__":
    unittest.main()
