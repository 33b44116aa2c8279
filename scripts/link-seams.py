#!/usr/bin/env python3
"""Link seams: fails when more symbols are used below the area that defines them than ALLOWED.

    python3 scripts/link-seams.py [build-dir]          # the count; exit 1 above ALLOWED, 2 on a fault
    python3 scripts/link-seams.py [build-dir] --list   # also every seam, grouped by folder pair
    python3 scripts/link-seams.py [build-dir] --uses   # the areas each area library links to, for its
                                                       # USES list in CMake

A seam is a function or object that an area library uses (an undefined symbol of libkk_<area>.a)
which no area at or below its own rank defines, but an area above does: a lower layer declaring what
a higher one defines. The ranks are those of scripts/layering-check.py (its LAYERS and SAME_MODULE,
imported, never copied): layers bottom first, the folders of a layer in their order, and an area
may use its own folder and what ranks below. A symbol no area library defines (the C++ runtime, a
package) is no seam. Reads the archives of a built tree (default build/release) with `nm`; an area
is the folder of its archive in the build tree, which mirrors the source tree.
"""
import argparse
import collections
import importlib.util
import os
import re
import signal
import subprocess
import sys

# The ratchet: seams the tree still holds. Lower it with each fix; it only goes down. A hot call
# kept as an allowed seam would be named in docs/LAYERING.md (none is).
ALLOWED = 0

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
UNDEFINED = {"U", "w", "v"}   # nm's kinds of a reference; every other kind defines the symbol
# The global allocation functions are the C++ runtime's, which Platform replaces at link time:
# using them is no seam.
RUNTIME = ("_Znw", "_Zna", "_Zdl", "_Zda")
KK_AREA = re.compile(r"\bkk_area\s*\(([^)]*)\)")


def marked_seams(rel):
    """Whether the area's kk_area call in <rel>/CMakeLists.txt carries SEAMS (None: no such call)."""
    try:
        with open(os.path.join(ROOT, rel, "CMakeLists.txt"), encoding="utf-8") as f:
            m = KK_AREA.search(re.sub(r"#[^\n]*", "", f.read()))
    except OSError:
        return None
    return None if not m else "SEAMS" in m.group(1).split()


def load_layering():
    spec = importlib.util.spec_from_file_location("layering_check", os.path.join(HERE, "layering-check.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def archives(build):
    """(folder of the archive in the tree, archive path) for every area library of the build."""
    found = []
    for dirpath, dirnames, filenames in os.walk(build):
        dirnames[:] = sorted(d for d in dirnames if d != "CMakeFiles")
        for name in sorted(filenames):
            if name.startswith("libkk_") and name.endswith(".a"):
                rel = os.path.relpath(dirpath, build).replace(os.sep, "/")
                found.append((rel, os.path.join(dirpath, name)))
    return found


def symbols(path):
    """(defined, undefined) global symbols of an archive, mangled; what one member of the archive
    defines is not undefined for the archive."""
    out = subprocess.run(["nm", "-g", "-P", path], check=True, capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        (used if parts[1] in UNDEFINED else defined).add(parts[0])
    return defined, used - defined


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default="build/release", help="a built tree (default build/release)")
    ap.add_argument("--list", action="store_true", help="every seam, grouped by folder pair")
    ap.add_argument("--uses", action="store_true", help="the area libraries each area library uses")
    args = ap.parse_args()

    layering = load_layering()
    rank, layer_of = layering.ranks()
    libs = archives(args.build)
    if not libs:
        print(f"link seams: no area library (libkk_*.a) under {args.build}; build the tree first")
        return 2

    faults, areas = [], []      # areas: (library name, folder, defined, undefined)
    for rel, path in libs:
        folder = layering.folder_of(rel + "/")
        if folder not in rank:
            faults.append(f"{path}: its folder {folder} is not placed in scripts/layering-check.py's table")
            continue
        name = os.path.basename(path)[len("lib"):-len(".a")]
        areas.append((name, folder, rel) + symbols(path))

    definers = collections.defaultdict(list)    # symbol -> areas defining it
    for name, folder, _, defined, _ in areas:
        for sym in defined:
            definers[sym].append((rank[folder], name, folder))

    seams = collections.defaultdict(set)         # (user folder, defining folder) -> symbols
    uses = collections.defaultdict(set)          # library -> libraries it takes symbols from
    for name, folder, rel, _, used in areas:
        holds = False
        for sym in used:
            where = definers.get(sym)
            if not where or sym.startswith(RUNTIME):
                continue
            low = min(where)
            if low[0] > rank[folder]:
                seams[(folder, low[2])].add(sym)
                holds = True
            else:
                # The lowest definer outside the library's own folder is the one linked to.
                uses[name].update(n for r, n, f in where if r == low[0] and n != name)
        # The build links the test programs below the lowest area marked SEAMS alone: the marks
        # must be true, or such a program would fail to link (or an area would keep the group
        # for nothing).
        marked = marked_seams(rel)
        if marked is not None and marked != holds:
            faults.append(f"{rel}/CMakeLists.txt: kk_area({name[3:]}) " +
                          ("holds seams: mark it SEAMS" if holds else "holds no seam: drop its SEAMS"))

    count = sum(len(v) for v in seams.values())
    if args.uses:
        for name, _, _, _, _ in sorted(areas, key=lambda a: (rank[a[1]], a[0])):
            print(f"{name}: {' '.join(sorted(uses[name])) or '-'}")
    if args.list:
        names = demangle(sorted(set().union(*seams.values())) if seams else [])
        for (s, d), syms in sorted(seams.items(), key=lambda x: (-len(x[1]), x[0])):
            print(f"{len(syms):4d}  {s} ({layer_of[s]}) uses what {d} ({layer_of[d]}) defines")
            for sym in sorted(names[x] for x in syms):
                print(f"        {sym}")
    return layering.ratchet("link seams", f"{count} symbols used below the area that defines them, in "
                            f"{len(seams)} folder pairs", count, ALLOWED, faults, "scripts/link-seams.py",
                            "Call up through a table or hook")

if __name__ == "__main__":
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)   # quiet under `| head`
    sys.exit(main())
