#!/usr/bin/env python3
"""Soak run of the editor on the headless host: seeded random input (clicks, drags, keys, typed
text, wheel turns, dialog answers) for a number of frames, then three checks: the program ran
every frame and exited 0, it reported no script error, and its resident memory stopped growing
after the warm-up.

    soak.py BUILD_DIR [--frames N] [--seed S] [--out DIR] [--no-memory-check] [--game MANIFEST]

With --game the program runs a bytecode game instead of the editor, under the same checks: the
manifest (beside it its assembly, the manifest's name with ".s") is built with the tree's kkasm and
datafile as a user would, and run as kk-runner runs it, without input. tests/e2e/data/churn.json
is the allocation churn of a real game: instances with texts, arrays, structs and data structures
made and destroyed every frame.

The input script is a pure function of the seed and the frame count, and the headless host runs
on a virtual clock, so a failing run is repeated exactly by running it again with the same seed
(the script is kept in DIR/input.txt with --out, and always when the run fails).

Memory: resident size is sampled every SAMPLE frames; after the warm-up (the first fifth of the
run, at least 500 frames) the samples are split in halves, and the peak of the later half may
exceed the peak of the earlier half by at most 1 MiB plus 2 %: a leak of a hundred bytes a frame
shows over the full run, while the allocator's and the collector's own swings do not.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 800, 640
SAMPLE = 100
ERRORS = re.compile(r"Unable to find game|Failed to load the game|ERROR!!!|ERROR in|FATAL ERROR|Code Error|Unhandled exception")
KEYS = ["escape", "enter", "backspace", "left", "right", "up", "down", "tab", "space", "delete", "home", "end",
        "a", "s", "d", "w", "z", "1", "2", "3", "0", "lshift", "lctrl"]
TEXT = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_'"


def make_script(frames, seed):
    """The input script: (frame, text) lines, frames non-decreasing. Nothing closes the window."""
    rnd = random.Random(seed)
    items = []

    end = [0]   # the last frame the current action uses

    def at(frame, text):
        if frame < frames:
            items.append((frame, len(items), text))
        end[0] = max(end[0], frame)

    def point(toolbar=False):
        if toolbar:
            return rnd.randrange(0, 40), rnd.randrange(0, HEIGHT)
        return rnd.randrange(0, WIDTH), rnd.randrange(0, HEIGHT)

    f = 5
    while f < frames:
        end[0] = f
        kind = rnd.choices(["click", "toolbar", "rclick", "drag", "key", "text", "wheel", "move", "answer"],
                           [25, 15, 5, 12, 15, 6, 8, 10, 4])[0]
        if kind in ("click", "toolbar", "rclick"):
            x, y = point(kind == "toolbar")
            b = "r" if kind == "rclick" else "l"
            at(f, "mousemove %d %d" % (x, y))
            at(f, "%sdown" % b)
            at(f + rnd.randrange(1, 4), "%sup" % b)
        elif kind == "drag":
            x, y = point()
            at(f, "mousemove %d %d" % (x, y))
            at(f, "ldown")
            steps = rnd.randrange(2, 30)
            for s in range(1, steps + 1):
                x = min(WIDTH - 1, max(0, x + rnd.randrange(-24, 25)))
                y = min(HEIGHT - 1, max(0, y + rnd.randrange(-24, 25)))
                at(f + s, "mousemove %d %d" % (x, y))
            at(f + steps + 1, "lup")
        elif kind == "key":
            k = rnd.choice(KEYS)
            at(f, "key down %s" % k)
            at(f + rnd.randrange(1, 6), "key up %s" % k)
        elif kind == "text":
            at(f, 'char "%s"' % "".join(rnd.choice(TEXT) for _ in range(rnd.randrange(1, 12))))
        elif kind == "wheel":
            at(f, "wheel %d" % rnd.choice([-3, -2, -1, 1, 2, 3]))
        elif kind == "move":
            at(f, "mousemove %d %d" % point())
        else:
            at(f, "answer %s" % rnd.choice(["ok", "cancel", "yes", "no", '"Soak %d"' % rnd.randrange(1000)]))
        f = end[0] + rnd.randrange(1, 12)
    items.sort()
    return "".join("frame %d %s\n" % (fr, text) for fr, _, text in items)


def memory_verdict(samples, frames):
    """None when resident memory settled after the warm-up, else why not."""
    warm = max(500, frames // 5)
    after = [kib for frame, kib in samples if frame > warm]
    if len(after) < 4:
        return None
    half = len(after) // 2
    early, late = max(after[:half]), max(after[half:])
    allowed = 1024 + early * 2 // 100
    if late - early > allowed:
        return "resident memory kept growing after frame %d: peak %d KiB, then %d KiB (at most %d KiB more allowed)" % (
            warm, early, late, allowed)
    return None


def build_game(build, manifest, out):
    """The game's data file, built in OUT from the manifest and its assembly; None when a step fails."""
    d = os.path.join(out, "game")
    os.makedirs(d, exist_ok=True)
    source = os.path.splitext(manifest)[0] + ".s"
    shutil.copy(manifest, os.path.join(d, "game.json"))
    steps = [[os.path.join(build, "tools", "assembler", "kkasm"), source, "-o", os.path.join(d, "code.json")],
             [os.path.join(build, "tools", "datafile", "datafile"), "build", os.path.join(d, "game.json"),
              "-o", os.path.join(d, "game.win")]]
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            print("soak: %s failed:\n%s%s" % (os.path.basename(step[0]), done.stdout, done.stderr))
            return None
    return os.path.join(d, "game.win")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--frames", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out")
    ap.add_argument("--timeout", type=int, default=3600, help="seconds the run may take")
    ap.add_argument("--no-memory-check", action="store_true", help="leave out the resident-memory check")
    ap.add_argument("--game", help="a bytecode game's manifest to run in place of the editor")
    a = ap.parse_args(argv)
    out = a.out or tempfile.mkdtemp(prefix="kk-soak-")
    os.makedirs(out, exist_ok=True)
    try:
        run = os.path.join(out, "run")
        cmd = [os.path.join(a.build, "Win32", "kk-headless"), "--out", run, "--frames", str(a.frames),
               "--capture", "last", "--rss-every", str(SAMPLE)]
        if a.game:
            game = build_game(a.build, a.game, out)
            if not game:
                return 1
            cmd += ["--bytecode", "--", "-game", game]
        else:
            script = os.path.join(out, "input.txt")
            with open(script, "w") as f:
                f.write(make_script(a.frames, a.seed))
            cmd += ["--script", script]
        try:
            code = subprocess.run(cmd, timeout=a.timeout).returncode
        except subprocess.TimeoutExpired:
            print("soak: the run took longer than %d s" % a.timeout)
            return 1
        try:
            console = open(os.path.join(run, "console.txt"), errors="replace").read()
        except OSError:
            console = ""
        faults = []
        if code != 0:
            faults.append("the program exited %d" % code)
        if not os.path.exists(os.path.join(run, "frame-%05d.png" % (a.frames - 1))):
            faults.append("the run ended before frame %d" % (a.frames - 1))
        errors = [l for l in console.splitlines() if ERRORS.search(l)]
        if errors:
            faults.append("script errors:\n  " + "\n  ".join(errors[:20]))
        samples = []
        if os.path.exists(os.path.join(run, "rss.txt")):
            with open(os.path.join(run, "rss.txt")) as f:
                for line in f:
                    frame, kib = line.split()
                    samples.append((int(frame), int(kib)))
        verdict = None if a.no_memory_check else memory_verdict(samples, a.frames)
        if verdict:
            faults.append(verdict)
        what = "soak of %s" % os.path.basename(a.game) if a.game else "soak (seed %d)" % a.seed
        if faults:
            print("%s, %d frames, failed; its files are in %s" % (what, a.frames, out))
            for fault in faults:
                print(" - " + fault)
            print("last console lines:\n" + "\n".join(console.splitlines()[-20:]))
            a.out = out            # keep the files of a failing run
            return 1
        peak = max(k for _, k in samples) if samples else 0
        print("%s: %d frames, no errors, resident peak %d KiB" % (what, a.frames, peak))
        return 0
    finally:
        if not a.out:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
