#!/usr/bin/env python3
"""The side-by-side table and plot from measure.sh's runs: each system's cost less its baseline
(the same program with no slot playing), the peers' costs as multiples of ours, and a PNG of cost
against slot count, one line per system, drawn by gnuplot.
Usage: report.py OUT   (reads OUT/runs.tsv; writes OUT/table.md, OUT/side-by-side.png)"""
import csv
import os
import subprocess
import sys

SYSTEMS = [
    ("native", "our Linux program"),
    ("native-before", "our Linux program, the build before"),
    ("wine", "the .exe on Wine's DirectSound"),
    ("openal-default", "OpenAL Soft, default resampler"),
    ("openal-bsinc24", "OpenAL Soft, bsinc24"),
]
BASELINE_OF = {"openal-bsinc24": "openal-default"}
SATURATED = 90.0  # percent of a core; measure.sh runs no more slots on such a system


def load(path):
    runs = {}
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            key = (row["system"], int(row["rate"]), int(row["slots"]))
            runs[key] = None if row["core_pct"] == "failed" else float(row["core_pct"])
    return runs


def net_costs(runs):
    """(system, rate, slots) -> percent of a core above the baseline; None for a failed run."""
    costs = {}
    for (system, rate, slots), pct in runs.items():
        if slots == 0:
            continue
        base = runs.get((BASELINE_OF.get(system, system), 44100, 0))
        costs[(system, rate, slots)] = None if pct is None or base is None else max(0.0, pct - base)
    return costs


def cell(costs, runs, system, rate, slots):
    key = (system, rate, slots)
    if key in costs:
        if costs[key] is None:
            return "failed"
        # Most of a core for the whole process: its mixing no longer keeps up.
        return f"{costs[key]:.2f}%" + (" (saturated)" if runs[key] >= SATURATED else "")
    measured = [s for (sy, r, s), pct in runs.items()
                if sy == system and r == rate and 0 < s < slots and pct is not None]
    if measured and len(measured) == len([k for k in runs if k[0] == system and k[1] == rate
                                          and 0 < k[2] < slots]):
        return f"cannot (most of a core at {max(measured)})"
    return "-"


def ratio(costs, runs, peer, rate, slots):
    ours, theirs = costs.get(("native", rate, slots)), costs.get((peer, rate, slots))
    if not ours or theirs is None:
        return "-"
    # A saturated peer would have taken more had it kept up.
    at_least = "at least " if runs[(peer, rate, slots)] >= SATURATED else ""
    return f"{at_least}{theirs / ours:.1f}x"


def table(runs, costs):
    rates = sorted({r for (_, r, s) in runs if s > 0}, reverse=True)
    counts = sorted({s for (_, _, s) in runs if s > 0})
    present = [(s, name) for s, name in SYSTEMS if any(k[0] == s for k in runs)]
    peers = [(s, name) for s, name in present if s != "native"]
    head = ["source rate", "slots"] + [name for _, name in present]
    head += [f"{s} / ours" for s, _ in peers]
    lines = ["| " + " | ".join(head) + " |", "|" + " --- |" * len(head)]
    for rate in rates:
        for slots in counts:
            row = [f"{rate} Hz", str(slots)]
            row += [cell(costs, runs, s, rate, slots) for s, _ in present]
            row += [ratio(costs, runs, s, rate, slots) for s, _ in peers]
            lines.append("| " + " | ".join(row) + " |")
    base = ", ".join(f"{s} {runs[(s, 44100, 0)]:.2f}%" for s, _ in present
                     if runs.get((s, 44100, 0)) is not None)
    lines.append("")
    lines.append(f"Baselines (no slot playing, subtracted above): {base}.")
    if runs.get(("openal-loop", 44100, 0)) is not None:
        lines.append(f"OpenAL Soft with no source in the program's loop of 3 ms sleeps (openal-loop): "
                     f"{runs[('openal-loop', 44100, 0)]:.2f}%.")
    return "\n".join(lines)


def plot(out, costs):
    rates = sorted({r for (_, r, _) in costs}, reverse=True)
    data = os.path.join(out, "plot-data")
    os.makedirs(data, exist_ok=True)
    panels = []
    for rate in rates:
        curves = []
        for system, name in SYSTEMS:
            points = sorted((s, c) for (sy, r, s), c in costs.items()
                            if sy == system and r == rate and c is not None)
            if not points:
                continue
            path = os.path.join(data, f"{system}-{rate}.dat")
            with open(path, "w") as f:
                f.writelines(f"{s} {c}\n" for s, c in points)
            curves.append(f"'{path}' using 1:2 with linespoints lw 2 title \"{name}\"")
        panels.append(f"set title 'sources at {rate} Hz, on a 48000 Hz sink'\nplot " + ", ".join(curves))
    columns = min(4, len(panels))
    rows = (len(panels) + columns - 1) // columns
    script = "\n".join([
        f"set terminal pngcairo size {640 * columns},{480 * rows}",
        f"set output '{os.path.join(out, 'side-by-side.png')}'",
        f"set multiplot layout {rows},{columns}",
        "set logscale x 2", "set xrange [48:2800]", "set xlabel 'looping slots'",
        "set ylabel '% of one core'", "set yrange [0:*]", "set key top left", "set grid",
    ] + panels + ["unset multiplot"])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    out = sys.argv[1]
    runs = load(os.path.join(out, "runs.tsv"))
    costs = net_costs(runs)
    text = table(runs, costs)
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    plot(out, costs)
    print(f"plot: {os.path.join(out, 'side-by-side.png')}")


if __name__ == "__main__":
    main()
