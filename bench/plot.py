"""Draws bench/results.json as bars: python plot.py [RESULTS] [--out PNG]

One panel per input size that most rows were timed at, one line per row. Each line
has a bar for morlix, one for its scalar code and one for the fastest peer (named at
its end), in bytes of input per second on a log scale; a tick marks the copy floor,
the speed of making a bytes object of the output's size. Contenders are read from
the file as they come: a row without a scalar cell or without peers just has fewer
bars, and columns the file names beyond these (an earlier revision, a control copy)
are left out.

Rows timed at large sizes as well (64 MiB and up) also get a second figure,
bench/speed-sizes.png: one panel per such row, throughput against input size for
morlix, the revision before where the file has one, and the copy floor.
"""
import argparse
import json
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Not peers: morlix itself, its other builds, and the floor drawn as a tick.
NOT_PEERS = {"morlix", "scalar", "before", "control", "copy floor"}
BARS = [("morlix", "#1f5fa8"), ("scalar", "#9bb7d9"), ("best peer", "#e08a2c")]
FLOOR_COLOUR = "#222222"


def size_name(n):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale} {unit}"
    return f"{n} B"


def speed_name(value, _position=None):
    for unit, scale in (("GB/s", 1e9), ("MB/s", 1e6), ("kB/s", 1e3)):
        if value >= scale:
            return f"{value / scale:g} {unit}"
    return f"{value:g} B/s"


def rate(cell, name, input_bytes):
    timing = cell["timings"].get(name)
    if not timing or not timing.get("median"):
        return None
    return input_bytes / timing["median"]


def bars_of(cell):
    """{bar: (bytes per second, label)} and the floor's rate for one cell."""
    n = cell.get("input_bytes") or cell["size"]
    found = {}
    for name in ("morlix", "scalar"):
        value = rate(cell, name, n)
        if value:
            found[name] = (value, None)
    peers = [(rate(cell, name, n), name) for name in cell["timings"] if name not in NOT_PEERS]
    peers = [(value, name) for value, name in peers if value]
    if peers:
        found["best peer"] = max(peers)
    return found, rate(cell, "copy floor", n)


def common_sizes(rows):
    """The sizes at which at least half the rows have a cell, smallest first."""
    counts = {}
    for row in rows:
        for cell in row["cells"]:
            counts[cell["size"]] = counts.get(cell["size"], 0) + 1
    return sorted(size for size, count in counts.items() if 2 * count >= len(rows))


def machine_line(data):
    machine = data.get("machine", {})
    parts = [machine.get("cpu_model") or "unknown processor"]
    if machine.get("usable_cpus") or machine.get("cpus"):
        parts.append(f"{machine.get('usable_cpus') or machine.get('cpus')} cores")
    isa = (machine.get("dispatch") or {}).get("isa")
    if isa:
        parts.append(f"morlix kernels: {isa}")
    if machine.get("python"):
        parts.append(f"{machine.get('implementation', 'Python')} {machine['python']}")
    return ", ".join(parts)


def draw(data, out):
    rows = [row for row in data["rows"] if row.get("cells")]
    if not rows:
        raise SystemExit("no rows with timings in the results")
    sizes = common_sizes(rows)
    height = 0.8 / len(BARS)
    figure, axes = plt.subplots(1, len(sizes), sharey=True, squeeze=False,
                                figsize=(4.2 * len(sizes) + 2.2, 0.34 * len(rows) + 1.6))
    axes = axes[0]
    for ax, size in zip(axes, sizes):
        lowest, highest = float("inf"), 0.0
        for y, row in enumerate(rows):
            cell = next((c for c in row["cells"] if c["size"] == size), None)
            if cell is None:
                continue
            found, floor = bars_of(cell)
            for k, (bar, colour) in enumerate(BARS):
                if bar not in found:
                    continue
                value, label = found[bar]
                offset = (k - (len(BARS) - 1) / 2) * height
                ax.barh(y + offset, value, height=height, color=colour, left=0)
                lowest, highest = min(lowest, value), max(highest, value)
                if label:
                    ax.text(value * 1.08, y + offset, label, va="center", fontsize=5.5,
                            color="#7a4510")
            if floor:
                ax.plot([floor, floor], [y - 0.42, y + 0.42], color=FLOOR_COLOUR, linewidth=1.2)
                lowest, highest = min(lowest, floor), max(highest, floor)
        ax.set_xscale("log")
        ax.xaxis.set_major_locator(LogLocator(base=10))
        ax.xaxis.set_major_formatter(FuncFormatter(speed_name))
        ax.xaxis.set_minor_formatter(NullFormatter())
        if highest:
            # Room on the right for the peer's name.
            ax.set_xlim(lowest / 1.6, highest * 6)
        ax.set_title(size_name(size), fontsize=10)
        ax.grid(axis="x", which="major", color="#dddddd", linewidth=0.6)
        ax.set_axisbelow(True)
        ax.set_xlabel("input per second", fontsize=8)
        ax.tick_params(axis="x", labelsize=7)
        ax.set_ylim(len(rows) - 0.5, -0.5)
    axes[0].set_yticks(range(len(rows)))
    axes[0].set_yticklabels([row["label"] for row in rows], fontsize=7)
    handles = [Patch(color=colour, label=bar) for bar, colour in BARS]
    handles.append(Line2D([0], [0], color=FLOOR_COLOUR, linewidth=1.2,
                          label="copy floor (bytes object of the output's size)"))
    top = figure.get_figheight()
    figure.suptitle(f"morlix throughput — {machine_line(data)}", fontsize=10, y=1.0 - 0.05 / top)
    figure.legend(handles=handles, loc="upper center", ncol=len(handles), fontsize=8,
                  frameon=False, bbox_to_anchor=(0.5, 1.0 - 0.28 / top))
    figure.tight_layout(rect=(0, 0, 1, 1.0 - 0.45 / top))
    figure.savefig(out, dpi=90)
    plt.close(figure)


LARGE = 64 << 20
SIZE_LINES = [("morlix", "#1f5fa8", "-"), ("before", "#888888", "--"), ("copy floor", FLOOR_COLOUR, ":")]


def draw_sizes(data, out):
    """Throughput against size for each row with a cell of at least LARGE bytes;
    False where there is none."""
    rows = [row for row in data["rows"] if any(c["size"] >= LARGE for c in row.get("cells", ()))]
    if not rows:
        return False
    columns = min(4, len(rows))
    lines = -(-len(rows) // columns)
    figure, axes = plt.subplots(lines, columns, squeeze=False, sharey=True,
                                figsize=(3.6 * columns, 2.8 * lines + 0.8))
    for ax, row in zip(axes.flat, rows):
        cells = sorted(row["cells"], key=lambda c: c["size"])
        sizes = [c["size"] for c in cells]
        for name, colour, style in SIZE_LINES:
            points = [(c["size"], rate(c, name, c.get("input_bytes") or c["size"])) for c in cells]
            points = [(x, y) for x, y in points if y]
            if points:
                ax.plot(*zip(*points), style, color=colour, marker="o", markersize=3, linewidth=1.2)
        firsts = [(c["size"], (c.get("input_bytes") or c["size"]) / c["timings"]["morlix"]["first_median"])
                  for c in cells if c["timings"]["morlix"].get("first_median")]
        if firsts:
            ax.plot(*zip(*firsts), "o", markerfacecolor="none", color="#1f5fa8", markersize=5)
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks(sizes)
        ax.set_xticklabels([size_name(n) for n in sizes], rotation=45, fontsize=6)
        ax.yaxis.set_major_formatter(FuncFormatter(speed_name))
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.tick_params(axis="y", labelsize=7)
        ax.grid(color="#dddddd", linewidth=0.6)
        ax.set_title(row["label"], fontsize=9)
    for ax in axes.flat[len(rows):]:
        ax.set_visible(False)
    handles = [Line2D([0], [0], color=colour, linestyle=style, label=name) for name, colour, style in SIZE_LINES]
    handles.append(Line2D([0], [0], marker="o", linestyle="none", markerfacecolor="none", color="#1f5fa8",
                          label="morlix, first call of a round"))
    thp = (data.get("machine") or {}).get("thp")
    figure.suptitle(f"input per second against input size — {machine_line(data)}"
                    + (f", transparent huge pages: {thp}" if thp else ""), fontsize=9)
    figure.legend(handles=handles, loc="lower center", ncol=len(handles), fontsize=7, frameon=False)
    figure.tight_layout(rect=(0, 0.05, 1, 0.95))
    figure.savefig(out, dpi=90)
    plt.close(figure)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results", nargs="?", default=os.path.join(HERE, "results.json"))
    parser.add_argument("--out", default=os.path.join(HERE, "speed.png"))
    parser.add_argument("--sizes-out", default=os.path.join(HERE, "speed-sizes.png"),
                        help="throughput against size for the rows timed at large sizes ('' for none)")
    args = parser.parse_args()
    with open(args.results, encoding="utf-8") as file:
        data = json.load(file)
    draw(data, args.out)
    print(f"{args.out}: {len(data['rows'])} rows, {os.path.getsize(args.out) // 1024} KiB")
    if args.sizes_out and draw_sizes(data, args.sizes_out):
        print(f"{args.sizes_out}: {os.path.getsize(args.sizes_out) // 1024} KiB")


if __name__ == "__main__":
    main()
