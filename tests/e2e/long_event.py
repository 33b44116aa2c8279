#!/usr/bin/env python3
"""A game whose one event allocates far past what it keeps (tests/e2e/data/long_event.s: 3,000,000
structs with an array each, about 1.5 GB were none of them freed before the event ends, of which it
keeps the last 50,000 in a ring), run by kk-runner on the headless host: it must end by itself with
exit code 0, print the ring's sum (every struct it still holds survived the collections inside
the event, whole), and keep its peak resident size under PEAK_MIB: the collector frees garbage
inside the event, not only at the frame's end.

    long_event.py BUILD_DIR [--no-memory-check]

The figure is the process's own peak (the kernel's account of the child), judged in plain builds
only: sanitizers keep freed memory in quarantine.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402  (builds a manifest's game as a user would)

MANIFEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "long_event.json")
EXPECTED = "> ring sum 297499950000"
# The runner alone takes about 36 MiB; the ring holds about 25 MiB. The bound leaves room for the
# garbage made between two collections, but not for a run that lets it pile up.
PEAK_MIB = 256


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--no-memory-check", action="store_true")
    a = ap.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="kk-long-event-") as out:
        game = soak.build_game(a.build, MANIFEST, out)
        if not game:
            return 1
        env = dict(os.environ, KK_HOST="headless", XDG_DATA_HOME=os.path.join(out, "save"))
        try:
            done = subprocess.run([os.path.join(a.build, "runner", "kk-runner"), game], env=env,
                                  capture_output=True, text=True, errors="replace", timeout=900)
        except subprocess.TimeoutExpired:
            print("long event: the run took longer than 900 s")
            return 1
        peak_mib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024
        faults = []
        if done.returncode != 0:
            faults.append("the program exited %d" % done.returncode)
        if EXPECTED not in done.stdout.splitlines():
            faults.append("it did not print %r" % EXPECTED)
        if not a.no_memory_check and peak_mib > PEAK_MIB:
            faults.append("peak resident size %d MiB, above %d MiB" % (peak_mib, PEAK_MIB))
        if faults:
            print("long event failed:\n - " + "\n - ".join(faults))
            print("last console lines:\n" + "\n".join((done.stdout + done.stderr).splitlines()[-20:]))
            return 1
        print("long event: ring intact, peak resident size %d MiB" % peak_mib)
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
