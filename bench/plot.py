"""Draws bench/results.json for the performance page: python plot.py [RESULTS] [--out DIR]

One picture per family of functions (hexadecimal, Base64, Base32 and Base85, the
line and mail forms, the checksums, BinHex), one for the streams, and one for each
group of rows against a named peer (simdutf, coreutils, the column engines), each with a panel per input size that
most of its rows were timed at and a line per row: a bar for morlix, one for its
scalar code and one for the fastest peer (named at its end), in bytes of input per
second on a log scale, and a tick at the copy floor, the speed of making a bytes
object of the output's size. The processor, the kernel level and the machine's load
are in every picture's title.

Beside the pictures, DIR/performance-tables.md holds the same numbers as tables, one
per picture, which the performance page includes. Rows timed at large sizes (64 MiB
and up) also get sizes.png: throughput against input size.

Rows are read from the file as they come: a row without a scalar cell or without
peers has fewer bars, a row whose function no family claims goes under "Other", and
columns the file names beyond these (an earlier revision, a control copy) are left
out.
"""
import argparse
import json
import os
import re

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, os.pardir, "docs", "_generated"))
# Not peers: morlix itself, its other builds, and the floor drawn as a tick.
NOT_PEERS = {"morlix", "scalar", "before", "control", "copy floor"}
BARS = [("morlix", "#1f5fa8"), ("scalar", "#9bb7d9"), ("best peer", "#e08a2c")]
FLOOR_COLOUR = "#222222"

# (file name, title, test on a row) in order; the first that matches claims the row.
# Rows against one named peer library come first, so that they get a picture of their
# own whatever their function.
FAMILIES = [
    ("simdutf", "Base64 against simdutf, kernel for kernel",
     lambda row: "simdutf" in peers_of(row) or "~" in row["label"]),
    ("streams", "streams: pieces against one call on the whole",
     lambda row: row["function"] in {"Encoder", "Decoder", "open", "StreamFile"}),
    ("coreutils", "against coreutils and the other command-line programs",
     lambda row: any(p.split()[0] in {"basenc", "base64", "base32", "xxd", "qprint", "uuencode", "uudecode",
                                      "cat"} for p in peers_of(row)) or row["label"].startswith("morlix ")),
    ("columns", "columns against the engines",
     lambda row: any(re.match(r"(polars|duckdb|pyarrow|arrow|pandas|numpy)", p, re.I) for p in peers_of(row))
     or "column" in row["label"]),
    ("hex", "hexadecimal", lambda row: "hex" in row["function"]),
    ("base64", "Base64", lambda row: "base64" in row["function"]),
    ("base32-base85", "Base32 and the Base85 forms",
     lambda row: "base32" in row["function"] or "85" in row["function"]),
    ("uu-qp", "uuencode and quoted-printable",
     lambda row: row["function"].endswith(("_uu", "_qp"))),
    ("checksums", "checksums", lambda row: row["function"].startswith("crc")),
    ("binhex", "BinHex 4 (deprecated)", lambda row: "hqx" in row["function"]),
]
OTHER = ("other", "other functions")


def peers_of(row):
    names = set()
    for cell in row.get("cells", ()):
        names.update(name for name in cell["timings"] if name not in NOT_PEERS)
    return names


def family_of(row):
    row.setdefault("function", row["label"].split()[0])
    for name, title, test in FAMILIES:
        if test(row):
            return name, title
    return OTHER


def families(rows):
    """[(file name, title, rows)] in the order of FAMILIES, empty ones left out."""
    found = {}
    for row in rows:
        key = family_of(row)
        found.setdefault(key, []).append(row)
    order = [(name, title) for name, title, _ in FAMILIES] + [OTHER]
    return [(name, title, found[(name, title)]) for name, title in order if (name, title) in found]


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


def common_sizes(rows, most=4):
    """At most `most` input sizes for the panels, smallest first: those at which
    most rows were timed, and enough others that every row has a cell in at least
    one panel."""
    counts = {}
    for row in rows:
        for cell in row["cells"]:
            counts[cell["size"]] = counts.get(cell["size"], 0) + 1
    chosen = [size for size, count in counts.items() if 2 * count >= len(rows)]
    chosen = sorted(chosen, key=lambda size: (-counts[size], size))[:most]
    for row in rows:
        sizes = {cell["size"] for cell in row["cells"]}
        if sizes & set(chosen) or not sizes:
            continue
        extra = max(sizes, key=lambda size: counts[size])
        if len(chosen) >= most:
            # Make room: drop the chosen size that the fewest rows need.
            chosen.remove(min(chosen, key=lambda size: counts[size]))
        chosen.append(extra)
    return sorted(chosen) or sorted(counts)[:most]


def load_text(machine):
    load = machine.get("load")
    if not load:
        return None
    text = f"load {load[0]:.1f}"
    end = machine.get("load_end")
    if end:
        text += f" to {end[0]:.1f}"
    return text


def machine_line(data):
    machine = data.get("machine", {})
    parts = [machine.get("cpu_model") or "unknown processor"]
    if machine.get("usable_cpus") or machine.get("cpus"):
        parts.append(f"{machine.get('usable_cpus') or machine.get('cpus')} cores")
    isa = (machine.get("dispatch") or {}).get("isa")
    if isa:
        parts.append(f"morlix kernels: {isa}")
    load = load_text(machine)
    if load:
        parts.append(load)
    if machine.get("python"):
        parts.append(f"{machine.get('implementation', 'Python')} {machine['python']}")
    return ", ".join(parts)


def draw(data, rows, title, out):
    sizes = common_sizes(rows)
    height = 0.8 / len(BARS)
    figure, axes = plt.subplots(1, len(sizes), sharey=True, squeeze=False,
                                figsize=(3.6 * len(sizes) + 2.6, 0.36 * len(rows) + 1.9))
    axes = axes[0]
    drawn = set()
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
                drawn.add(bar)
                lowest, highest = min(lowest, value), max(highest, value)
                if label:
                    ax.text(value * 1.08, y + offset, label, va="center", fontsize=5.5, color="#7a4510")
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
    handles = [Patch(color=colour, label=bar) for bar, colour in BARS if bar in drawn]
    handles.append(Line2D([0], [0], color=FLOOR_COLOUR, linewidth=1.2,
                          label="copy floor (bytes object of the output's size)"))
    top = figure.get_figheight()
    figure.suptitle(f"morlix, {title}\n{machine_line(data)}", fontsize=9, y=1.0 - 0.05 / top)
    figure.legend(handles=handles, loc="upper center", ncol=len(handles), fontsize=7,
                  frameon=False, bbox_to_anchor=(0.5, 1.0 - 0.5 / top))
    figure.tight_layout(rect=(0, 0, 1, 1.0 - 0.7 / top))
    figure.savefig(out, dpi=90)
    plt.close(figure)


def speed_cell(value):
    if not value:
        return ""
    for unit, scale in (("GB/s", 1e9), ("MB/s", 1e6), ("kB/s", 1e3)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:.3g} B/s"


def table(rows):
    """A Markdown table of one family's cells: the speeds and the ratios."""
    lines = ["| row | size | morlix | scalar | best peer | morlix / best peer | morlix / scalar | copy floor |",
             "|---|---|---|---|---|---|---|---|"]
    for row in rows:
        for cell in sorted(row["cells"], key=lambda c: c["size"]):
            found, floor = bars_of(cell)
            ours = found.get("morlix", (None, None))[0]
            scalar = found.get("scalar", (None, None))[0]
            peer, peer_name = found.get("best peer", (None, None))
            lines.append("| " + " | ".join([
                f"`{row['label']}`".replace("|", "\\|"),
                size_name(cell["size"]),
                speed_cell(ours),
                speed_cell(scalar),
                f"{speed_cell(peer)} ({peer_name})" if peer else "",
                f"{ours / peer:.2f}x" if ours and peer else "",
                f"{ours / scalar:.1f}x" if ours and scalar else "",
                speed_cell(floor),
            ]) + " |")
    return "\n".join(lines)


def tables_text(data, groups):
    machine = data.get("machine", {})
    out = ["<!-- Written by bench/plot from bench/results.json; do not edit. -->", "",
           f"Measured on {machine_line(data)}, {data.get('rounds', '?')} rounds per cell, the median shown. "
           "Speeds are bytes of input per second; a ratio above 1 means morlix is faster.", ""]
    for name, title, rows in groups:
        out += [f"### {title[0].upper() + title[1:]}", "", f"![{title}](perf-{name}.png)", "", table(rows), ""]
    return "\n".join(out)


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
                                figsize=(3.6 * columns, 2.8 * lines + 0.9))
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
    figure.suptitle(f"morlix, input per second against input size\n{machine_line(data)}"
                    + (f", transparent huge pages: {thp}" if thp else ""), fontsize=9)
    figure.legend(handles=handles, loc="lower center", ncol=len(handles), fontsize=7, frameon=False)
    figure.tight_layout(rect=(0, 0.05, 1, 0.93))
    figure.savefig(out, dpi=90)
    plt.close(figure)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results", nargs="?", default=os.path.join(HERE, "results.json"))
    parser.add_argument("--out", default=DEFAULT_OUT,
                        help="the folder of the pictures and of performance-tables.md (default: docs/_generated)")
    args = parser.parse_args()
    with open(args.results, encoding="utf-8") as file:
        data = json.load(file)
    rows = [row for row in data["rows"] if row.get("cells")]
    if not rows:
        raise SystemExit("no rows with timings in the results")
    os.makedirs(args.out, exist_ok=True)
    groups = families(rows)
    for name, title, members in groups:
        path = os.path.join(args.out, f"perf-{name}.png")
        draw(data, members, title, path)
        print(f"{path}: {len(members)} rows, {os.path.getsize(path) // 1024} KiB")
    sizes = os.path.join(args.out, "perf-sizes.png")
    if draw_sizes(data, sizes):
        print(f"{sizes}: {os.path.getsize(sizes) // 1024} KiB")
    tables = os.path.join(args.out, "performance-tables.md")
    with open(tables, "w", encoding="utf-8") as file:
        file.write(tables_text(data, groups))
    print(f"{tables}: {len(groups)} tables")


if __name__ == "__main__":
    main()
