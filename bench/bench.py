"""Throughput of every morlix function against its peers, measured in one process.

    python bench.py [--rounds N] [--only WORD] [--json PATH] [--quick]

Each row of ROWS names a morlix function, the sizes to run it at, how to make its
input and the peers that do the same job. A row whose function this build lacks is
listed as absent and skipped, so rows for functions still to come can wait here.

Every cell (row and size) times each contender in turn, in a rotating order, for
a number of rounds; the median of the rounds is reported. Contenders:
  morlix       the installed module, with the kernels its dispatcher chose
  scalar       a second module object from the same library, executed with
               MORLIX_FORCE_SCALAR=1
  peers        other modules doing the same job (bytes.hex(), zlib.crc32, ...)
  copy floor   bytes(memoryview(x)) for an x of the output's size (the input's
               for checksums): what it costs to make a bytes object that big
A ratio is the contender's time over morlix's: above 1 morlix is faster.
"""
import argparse
import gc
import importlib.util
import json
import os
import platform
import random
import statistics
import sys
import time
import timeit
import warnings
import zlib

import morlix

try:  # a timing peer for crc_hqx only, where it is installed (bench/run installs it)
    import crcmod.predefined

    xmodem = crcmod.predefined.mkCrcFun("xmodem")
except ImportError:
    xmodem = None

KIB = 1 << 10
MIB = 1 << 20
SIZES = (16, KIB, MIB)

warnings.simplefilter("ignore", DeprecationWarning)  # the BinHex functions warn on every call


def scalar_module():
    """A module object of the installed library that runs the scalar cores only."""
    saved = os.environ.get("MORLIX_FORCE_SCALAR")
    os.environ["MORLIX_FORCE_SCALAR"] = "1"
    try:
        spec = importlib.util.spec_from_file_location("morlix", morlix.__file__)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    finally:
        if saved is None:
            del os.environ["MORLIX_FORCE_SCALAR"]
        else:
            os.environ["MORLIX_FORCE_SCALAR"] = saved
    return module


# ------------------------------------------------------------------ inputs

def random_bytes(n, seed=1):
    return random.Random(seed).getrandbits(8 * n).to_bytes(n, "little") if n else b""


def text_bytes(n, seed=2):
    """Mail-like text: words, punctuation, a few bytes beyond ASCII, CRLF line ends."""
    rng = random.Random(seed)
    words = [b"the", b"quick", b"brown", b"fox", b"jumps", b"over", b"lazy", b"dog", b"caf\xc3\xa9",
             b"=", b"a\tb", b"1999", b"Gr\xc3\xbc\xc3\x9fe", b"morlix,"]
    out = bytearray()
    column = 0
    while len(out) < n:
        word = rng.choice(words)
        out += word
        column += len(word)
        if column > 60:
            out += b"\r\n"
            column = 0
        else:
            out += b" "
    return bytes(out[:n])


PROSE_WORDS = (
    "the of and to a in is it that was he for on are with as his they be at one have this from "
    "or had by word but what some we can out other were all there when up use your how said an "
    "each she which do their time if will way about many then them write would like so these her "
    "long make thing see him two has look more day could go come did number sound no most people "
    "my over know water than call first who may down side been now find any new work part take "
    "get place made live where after back little only round man year came show every good me give "
    "our under name very through just form sentence great think say help low line differ turn cause "
    "much mean before move right boy old too same tell does set three want air well also play small "
    "end put home read hand port large spell add even land here must big high such follow act why "
    "ask men change went light kind off need house picture try us again animal point mother world"
).split()


def prose_bytes(n, line_end=b"\n", seed=4):
    """Ordinary ASCII prose: sentences of common words in lines of at most 72
    characters, with a blank line between paragraphs now and then."""
    rng = random.Random(seed)
    out = bytearray()
    line = ""
    capital = True
    while len(out) < n:
        word = rng.choice(PROSE_WORDS)
        if capital:
            word, capital = word.capitalize(), False
        if rng.random() < 0.08:
            word += rng.choice(".,,;?!.")
            capital = word[-1] in ".?!"
        if len(line) + 1 + len(word) > 72:
            out += line.encode() + line_end
            if rng.random() < 0.1:
                out += line_end
            line = word
        else:
            line = f"{line} {word}" if line else word
    return bytes(out[:n])


def runs_bytes(n, seed=3):
    """Data with runs, as the run-length coder meets it."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.choice(b"\x00\x90AB\xff")]) * rng.choice([1, 1, 2, 5, 40])
    return bytes(out[:n])


def wrap(text, width=76):
    return b"\n".join(text[k:k + width] for k in range(0, len(text), width)) + b"\n"


def hex_text(n):
    return random_bytes(n // 2).hex()


def encoded_by(encoder, make, n, *, per_output=1.0, **kwargs):
    """Input for a decoder: the output of morlix's own encoder, about n bytes long."""
    raw = make(max(1, int(n * per_output)))
    return getattr(morlix, encoder)(raw, **kwargs)


# ------------------------------------------------------------------- rows

class Row:
    """One job: `call` is the statement timed for morlix (and the scalar module),
    with `f` bound to the function and the names from `make(n)` in scope; `peers`
    maps a peer's label to its statement in the same scope."""

    def __init__(self, label, function, make, call="f(data)", peers=None, sizes=SIZES,
                 floor="output", needs=()):
        self.label = label
        self.function = function
        self.make = make
        self.call = call
        self.peers = peers or {}
        self.sizes = sizes
        self.floor = floor
        self.needs = (function,) + tuple(needs)

    def available(self):
        return all(hasattr(morlix, name) for name in self.needs)


ROWS = [
    Row("b2a_hex", "b2a_hex", lambda n: {"data": random_bytes(n)},
        peers={"bytes.hex()": "data.hex()"}),
    Row("hexlify", "hexlify", lambda n: {"data": random_bytes(n)},
        peers={"bytes.hex()": "data.hex()"}),
    Row("b2a_hex sep=':'", "b2a_hex", lambda n: {"data": random_bytes(n)}, call="f(data, ':')",
        peers={"bytes.hex(':')": "data.hex(':')"}),
    Row("b2a_hex sep=' ' bytes_per_sep=4", "b2a_hex", lambda n: {"data": random_bytes(n)},
        call="f(data, ' ', 4)", peers={"bytes.hex(' ', 4)": "data.hex(' ', 4)"}),
    Row("a2b_hex", "a2b_hex", lambda n: {"data": hex_text(n)},
        peers={"bytes.fromhex()": "fromhex(data)"}),
    Row("unhexlify", "unhexlify", lambda n: {"data": hex_text(n)},
        peers={"bytes.fromhex()": "fromhex(data)"}),
    Row("b2a_base64", "b2a_base64", lambda n: {"data": random_bytes(n)}),
    Row("a2b_base64", "a2b_base64",
        lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75, newline=False)},
        needs=("b2a_base64",)),
    Row("a2b_base64 76-char lines", "a2b_base64",
        lambda n: {"data": wrap(encoded_by("b2a_base64", random_bytes, n, per_output=0.75, newline=False))},
        needs=("b2a_base64",)),
    Row("b2a_uu", "b2a_uu", lambda n: {"data": random_bytes(n)}, sizes=(16, 45)),
    Row("a2b_uu", "a2b_uu", lambda n: {"data": encoded_by("b2a_uu", random_bytes, n, per_output=0.7)},
        sizes=(16, 62), needs=("b2a_uu",)),
    Row("b2a_qp", "b2a_qp", lambda n: {"data": text_bytes(n)}),
    Row("a2b_qp", "a2b_qp", lambda n: {"data": encoded_by("b2a_qp", text_bytes, n, per_output=0.85)},
        needs=("b2a_qp",)),
    Row("b2a_qp prose LF", "b2a_qp", lambda n: {"data": prose_bytes(n)}),
    Row("b2a_qp prose CRLF", "b2a_qp", lambda n: {"data": prose_bytes(n, b"\r\n")}),
    Row("b2a_qp random bytes", "b2a_qp", lambda n: {"data": random_bytes(n)}),
    Row("a2b_qp prose LF", "a2b_qp", lambda n: {"data": encoded_by("b2a_qp", prose_bytes, n)},
        needs=("b2a_qp",)),
    Row("a2b_qp prose CRLF", "a2b_qp",
        lambda n: {"data": encoded_by("b2a_qp", lambda k: prose_bytes(k, b"\r\n"), n)}, needs=("b2a_qp",)),
    Row("a2b_qp random bytes", "a2b_qp", lambda n: {"data": encoded_by("b2a_qp", random_bytes, n, per_output=0.4)},
        needs=("b2a_qp",)),
    Row("b2a_hqx", "b2a_hqx", lambda n: {"data": random_bytes(n)}),
    Row("a2b_hqx", "a2b_hqx",
        lambda n: {"data": encoded_by("b2a_hqx", random_bytes, n, per_output=0.75) + b":"},
        needs=("b2a_hqx",)),
    Row("rlecode_hqx", "rlecode_hqx", lambda n: {"data": runs_bytes(n)}),
    Row("rledecode_hqx", "rledecode_hqx", lambda n: {"data": encoded_by("rlecode_hqx", runs_bytes, n)},
        needs=("rlecode_hqx",)),
    Row("crc_hqx", "crc_hqx", lambda n: {"data": random_bytes(n)}, call="f(data, 0)", floor="input",
        peers={"crcmod xmodem": "xmodem(data)"} if xmodem else {}),
    Row("crc32", "crc32", lambda n: {"data": random_bytes(n)},
        peers={"zlib.crc32": "crc32(data)"}, floor="input"),
]

# (row, size, contender, least ratio). A contender "row:LABEL" compares with another
# row's morlix time on its own input, as throughput per input byte.
TARGETS = [
    ("b2a_hex", MIB, "bytes.hex()", 4.0),
    ("hexlify", MIB, "bytes.hex()", 4.0),
    ("b2a_hex sep=':'", MIB, "bytes.hex(':')", 1.0),
    ("b2a_hex sep=' ' bytes_per_sep=4", MIB, "bytes.hex(' ', 4)", 1.0),
    ("a2b_hex", MIB, "bytes.fromhex()", 4.0),
    ("unhexlify", MIB, "bytes.fromhex()", 4.0),
    ("b2a_base64", MIB, "scalar", 8.0),
    ("a2b_base64", MIB, "scalar", 8.0),
    ("a2b_base64 76-char lines", MIB, "row:a2b_base64", 0.7),
    ("b2a_qp prose LF", MIB, "scalar", 5.0),
    ("b2a_qp prose CRLF", MIB, "scalar", 5.0),
    ("b2a_qp random bytes", MIB, "scalar", 1.0),
    ("a2b_qp prose LF", MIB, "scalar", 5.0),
    ("a2b_qp prose CRLF", MIB, "scalar", 5.0),
    ("a2b_qp random bytes", MIB, "scalar", 1.0),
    ("crc_hqx", MIB, "crcmod xmodem", 10.0),
    ("crc_hqx", MIB, "copy floor", 0.3),
    ("crc32", MIB, "zlib.crc32", 3.0),
]
# Per call on 16 bytes: morlix at most this factor above the best peer's time.
PER_CALL_LIMIT = 1.1


# ----------------------------------------------------------------- timing

def calibrate(timer, budget):
    """Loops per sample so that one sample takes about `budget` seconds."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= budget / 10 or number >= 1 << 24:
            return max(1, int(number * budget / max(elapsed, 1e-9)))
        number *= 10


def warm_up(seconds=0.5):
    """Busy work until the processor has left its idle clock."""
    data = random_bytes(KIB)
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        for _ in range(1000):
            data.hex()


def measure_cell(contenders, rounds, budget):
    """Median seconds per call of each contender, timed in turn for `rounds` rounds."""
    timers = {name: timeit.Timer(stmt, globals=scope) for name, (stmt, scope) in contenders.items()}
    numbers = {name: calibrate(timer, budget) for name, timer in timers.items()}
    samples = {name: [] for name in timers}
    names = list(timers)
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            samples[name].append(timers[name].timeit(numbers[name]) / numbers[name])
    return {name: {"median": statistics.median(values), "samples": values, "number": numbers[name]}
            for name, values in samples.items()}


def input_size(value):
    if isinstance(value, (bytes, bytearray, str)):
        return len(value)
    return len(memoryview(value))


def output_size(result):
    if isinstance(result, tuple):  # a2b_hqx: (data, done)
        result = result[0]
    return len(result) if isinstance(result, (bytes, bytearray)) else 0


def run_row(row, scalar, rounds, budget):
    cells = []
    for n in row.sizes:
        scope = dict(row.make(n))
        scope.update(fromhex=bytes.fromhex, crc32=zlib.crc32, xmodem=xmodem)
        data = scope["data"]
        ours = dict(scope, f=getattr(morlix, row.function))
        reference = dict(scope, f=getattr(scalar, row.function))
        result = eval(row.call, dict(ours))
        if eval(row.call, dict(reference)) != result:
            raise SystemExit(f"{row.label} at {n} bytes: the scalar module disagrees")
        floor_size = input_size(data) if row.floor == "input" else output_size(result)
        floor = {"x": bytes(floor_size)}
        contenders = {"morlix": (row.call, ours), "scalar": (row.call, reference)}
        contenders.update({label: (stmt, scope) for label, stmt in row.peers.items()})
        contenders["copy floor"] = ("bytes(memoryview(x))", floor)
        timings = measure_cell(contenders, rounds, budget)
        cells.append({"size": n, "input_bytes": input_size(data), "output_bytes": output_size(result),
                      "floor_bytes": floor_size, "timings": timings})
    return cells


# ---------------------------------------------------------------- reports

def human_size(n):
    return f"{n // MIB} MiB" if n >= MIB and n % MIB == 0 else f"{n // KIB} KiB" if n >= KIB and n % KIB == 0 else f"{n} B"


def human_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds * 1e9:.3g} ns"


def rate(n, seconds):
    return f"{n / seconds / 1e9:.2f} GB/s" if n / seconds >= 1e8 else f"{n / seconds / 1e6:.1f} MB/s"


def print_table(results):
    header = f"{'function':34} {'size':>7}  {'morlix':>22}   contenders: time, ratio (their time / morlix's)"
    print(header)
    print("-" * len(header))
    for row in results:
        for cell in row["cells"]:
            t = cell["timings"]
            ours = t["morlix"]["median"]
            parts = []
            for name, timing in t.items():
                if name == "morlix":
                    continue
                parts.append(f"{name} {human_time(timing['median'])} {timing['median'] / ours:.2f}x")
            speed = f"{human_time(ours)} {rate(cell['input_bytes'], ours)}"
            print(f"{row['label']:34} {human_size(cell['size']):>7}  {speed:>22}   " + " | ".join(parts))


def check_targets(results):
    by_label = {row["label"]: {cell["size"]: cell for cell in row["cells"]} for row in results}
    verdicts = []
    for label, size, contender, least in TARGETS:
        cell = by_label.get(label, {}).get(size)
        if cell is None:
            verdicts.append({"target": f"{label} {human_size(size)} vs {contender}", "least": least,
                             "ratio": None, "met": None})
            continue
        ours = cell["timings"]["morlix"]["median"]
        if contender.startswith("row:"):
            other = by_label.get(contender[4:], {}).get(size)
            if other is None:
                ratio = None
            else:  # throughput on each row's own input
                ratio = (cell["input_bytes"] / ours) / (other["input_bytes"] / other["timings"]["morlix"]["median"])
        elif contender in cell["timings"]:
            ratio = cell["timings"][contender]["median"] / ours
        else:  # a peer that is not installed
            ratio = None
        verdicts.append({"target": f"{label} {human_size(size)} vs {contender}", "least": least,
                         "ratio": ratio, "met": None if ratio is None else ratio >= least})
    for row in results:
        cell = next((c for c in row["cells"] if c["size"] == 16), None)
        peers = [name for name in cell["timings"] if name not in ("morlix", "scalar", "copy floor")] if cell else []
        if not peers:
            continue
        best = min(cell["timings"][name]["median"] for name in peers)
        factor = cell["timings"]["morlix"]["median"] / best
        verdicts.append({"target": f"{row['label']} 16 B per call vs best peer", "most": PER_CALL_LIMIT,
                         "factor": factor, "met": factor <= PER_CALL_LIMIT})
    print("\ntargets")
    for v in verdicts:
        if "least" in v:
            shown = "not measured" if v["ratio"] is None else f"{v['ratio']:.2f}x (at least {v['least']}x)"
        else:
            shown = f"{v['factor']:.2f}x the best peer's time (at most {v['most']}x)"
        mark = {True: "met", False: "MISSED", None: "-"}[v["met"]]
        print(f"  {mark:7} {v['target']:55} {shown}")
    return verdicts


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as info:
            model = next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "")
    except OSError:
        pass
    return {"python": sys.version.split()[0], "implementation": platform.python_implementation(),
            "platform": platform.platform(), "cpu_model": model, "cpus": os.cpu_count(),
            "dispatch": morlix.__dispatch__}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=9, help="timed rounds per contender (median taken)")
    parser.add_argument("--budget", type=float, default=0.02, help="seconds per timed sample")
    parser.add_argument("--only", action="append", default=[], help="rows whose label contains WORD")
    parser.add_argument("--quick", action="store_true", help="3 rounds of shorter samples")
    parser.add_argument("--json", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "results.json"))
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.budget = 3, 0.005

    info = machine()
    d = info["dispatch"]
    print(f"morlix {morlix.__file__}")
    print(f"Python {info['python']} on {info['platform']}; {info['cpu_model']} ({info['cpus']} CPUs)")
    print(f"CPU features found: {' '.join(d['cpu']) or 'none'}; dispatcher chose {d['isa']}"
          f"{' (forced scalar)' if d['forced_scalar'] else ''}{' (capped at ' + d['max_isa'] + ')' if d['max_isa'] else ''}")
    print("kernels: " + ", ".join(f"{job}={isa}" for job, isa in d["kernels"].items()))
    print()

    scalar = scalar_module()
    rows = [row for row in ROWS if not args.only or any(word in row.label for word in args.only)]
    absent = [row.label for row in rows if not row.available()]
    results = []
    gc.collect()
    warm_up()
    started = time.perf_counter()
    for row in rows:
        if row.available():
            results.append({"label": row.label, "function": row.function, "call": row.call,
                            "cells": run_row(row, scalar, args.rounds, args.budget)})
    print_table(results)
    if absent:
        print(f"\nnot in this build: {', '.join(absent)}")
    verdicts = check_targets(results)
    elapsed = time.perf_counter() - started
    print(f"\n{args.rounds} rounds per contender, median shown; measured in {elapsed:.0f} s")
    with open(args.json, "w") as out:
        json.dump({"machine": info, "rounds": args.rounds, "budget": args.budget, "rows": results,
                   "absent": absent, "targets": verdicts}, out, indent=1)
    print(f"results written to {args.json}")


if __name__ == "__main__":
    main()
