"""Turns Google Benchmark JSON reports into 'NAME ratio=X' lines (ours / reference): of times, or of
sizes for the benchmarks that report the counter peak_rss_kb.

With repetitions, each side's time is the median of its runs. A family of groups named
<family>_<member> whose family is listed in GEOMEAN also gets <family>_geomean_vs_<reference>: the
geometric mean of its members' ratios against that reference."""
import math
import json
import statistics
import sys
from collections import defaultdict

times = defaultdict(lambda: defaultdict(list))  # (group, args) -> {impl: [time of each run]}
order = []
sizes = set()  # the keys whose figures are sizes
for path in sys.argv[1:]:
    with open(path) as f:
        for b in json.load(f).get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"]
            # Manual-time benchmarks (figures measured by the program, or by a reference process
            # it runs) compare on their reported time rather than this process's CPU time.
            manual = name.endswith("/manual_time")
            if manual:
                name = name[: -len("/manual_time")]
            # A benchmark's own minimum run time or iteration count is a setting, not an argument of
            # the comparison.
            parts = [p for p in name.split("/") if not p.startswith(("min_time:", "iterations:"))]
            if len(parts) < 2:
                continue
            key = (parts[0], "/".join(parts[2:]))
            if key not in times:
                order.append(key)
            # A benchmark that measures a size reports it as its counter peak_rss_kb: that is its
            # figure, and it stays out of the geometric means of times.
            if "peak_rss_kb" in b:
                sizes.add(key)
                times[key][parts[1]].append(b["peak_rss_kb"])
            else:
                times[key][parts[1]].append(b["real_time"] if manual else b["cpu_time"])

GEOMEAN = ("awfy",)
family = defaultdict(lambda: defaultdict(list))  # (family, reference) -> [ratio of each member]
for key in order:
    impls = {impl: statistics.median(runs) for impl, runs in times[key].items()}
    if "ours" not in impls:
        continue
    group, args = key
    suffix = "_" + args.replace("/", "_") if args else ""
    for ref, t in impls.items():
        if ref != "ours" and t > 0:
            print(f"{group}{suffix}_vs_{ref} ratio={impls['ours'] / t:.3f}")
            if group.split("_")[0] in GEOMEAN and not args and key not in sizes:
                family[group.split("_")[0]][ref].append(impls["ours"] / t)

for name, refs in family.items():
    for ref, ratios in refs.items():
        print(f"{name}_geomean_vs_{ref} ratio={math.exp(sum(map(math.log, ratios)) / len(ratios)):.3f}")
