"""Times a2b_qp and b2a_qp on their fast cores against the scalar reference cores.

    python bench/qp.py [--size BYTES] [--rounds N]

Run it with the interpreter of an environment that has morlix installed (for
example .venvs/3.9/bin/python). The reference cores are reached through a second
module object executed with MORLIX_FORCE_SCALAR=1. Inputs: prose with LF and with
CR LF line ends, and random bytes; for decoding, the encodings of those (and the
random bytes as they are). Each round times every case once on each core, and the
median over the rounds is shown.
"""
import argparse
import importlib.util
import os
import random
import statistics
import sys
import time

_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != os.path.dirname(_here)]

import morlix  # noqa: E402


def scalar_module():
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


WORDS = (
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


def prose(size, line_end, seed=1):
    """Wrapped sentences of common words, lines of at most 72 characters."""
    rng = random.Random(seed)
    lines, line, total = [], "", 0
    sentence_start = True
    while total < size:
        word = rng.choice(WORDS)
        if sentence_start:
            word = word.capitalize()
            sentence_start = False
        if rng.random() < 0.08:
            word += rng.choice([".", ".", ",", ",", ";", "?", "!"])
            sentence_start = word[-1] in ".?!"
        if len(line) + 1 + len(word) > 72:
            lines.append(line)
            total += len(line) + len(line_end)
            line = word
            if rng.random() < 0.1:  # paragraph break
                lines.append("")
                total += len(line_end)
        else:
            line = f"{line} {word}" if line else word
    return (line_end.join(lines) + line_end).encode("ascii")[:size]


def median_time(function, data, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function(data)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=1 << 20)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    fast, scalar = morlix, scalar_module()
    size = args.size
    raw = {
        "prose LF": prose(size, "\n"),
        "prose CRLF": prose(size, "\r\n"),
        "random bytes": random.Random(2).randbytes(size) if hasattr(random.Random, "randbytes")
        else os.urandom(size),
    }
    cases = []
    for name, data in raw.items():
        cases.append(("b2a_qp", name, data))
    for name, data in raw.items():
        cases.append(("a2b_qp", f"{name}, encoded", scalar.b2a_qp(data)))
    cases.append(("a2b_qp", "random bytes, raw", raw["random bytes"]))

    for function, name, data in cases:
        assert getattr(fast, function)(data) == getattr(scalar, function)(data), (function, name)

    results = {key: {"fast": [], "scalar": []} for key in range(len(cases))}
    for _ in range(args.rounds):
        for key, (function, name, data) in enumerate(cases):
            for label, module in (("scalar", scalar), ("fast", fast)):
                results[key][label].append(median_time(getattr(module, function), data, 3))

    print(f"{'function':8}  {'input':24} {'bytes':>9}  {'scalar us':>10} {'fast us':>9} "
          f"{'fast MB/s':>10}  {'ratio':>6}")
    for key, (function, name, data) in enumerate(cases):
        s = statistics.median(results[key]["scalar"])
        f = statistics.median(results[key]["fast"])
        print(f"{function:8}  {name:24} {len(data):9}  {s * 1e6:10.1f} {f * 1e6:9.1f} "
              f"{len(data) / f / 1e6:10.0f}  {s / f:5.1f}x")


if __name__ == "__main__":
    main()
