#!/usr/bin/env python3
"""Column functions against Polars, DuckDB and a Python loop, interleaved in one
process: every round of a case runs each of its contenders once, in turn, and each
case reports the minimum over the rounds (ns per value; morlix's first call, on
fresh memory, beside it), the ratios of the targets, and the machine's load.

    python bench/columns.py [--rounds 5] [--small 10000000] [--large 100000]

Needs pyarrow, polars, duckdb and numpy (the venv .ci/run makes for the engine
tests has them). Polars runs with POLARS_MAX_THREADS=3 (set here before it is
imported): its eager expressions on one chunk run on one thread, its streaming
engine on three; DuckDB is set to one thread, then three for the streaming row.
"""
import argparse
import gc
import os
import platform
import time

os.environ.setdefault("POLARS_MAX_THREADS", "3")

import duckdb  # noqa: E402
import numpy as np  # noqa: E402
import polars as pl  # noqa: E402
import pyarrow as pa  # noqa: E402

import morlix  # noqa: E402


def processor():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def column_of(n, width, seed):
    rng = np.random.default_rng(seed)
    data = rng.integers(0, 256, n * width, dtype=np.uint8).tobytes()
    offsets = np.arange(0, n * width + 1, width, dtype=np.int32)
    return pa.Array.from_buffers(pa.binary(), n, [None, pa.py_buffer(offsets), pa.py_buffer(data)]), data


class Case:
    def __init__(self, label, n, contenders):
        self.label, self.n, self.contenders = label, n, contenders
        self.best = {name: float("inf") for name, _ in contenders}
        self.first = {}


def build_cases(small, large):
    con = duckdb.connect()
    con.execute("SET threads=1")
    cases = []
    for n, width in ((small, 16), (large, 1000)):
        raw, data = column_of(n, width, width)
        b64 = pa.array(morlix.encode_column(raw, "base64"))
        hexed = pa.array(morlix.encode_column(raw, "hex"))
        lists = {"raw": None, "b64": None, "hex": None}
        raw_series, b64_series, hex_series = pl.Series(raw), pl.Series(b64), pl.Series(hexed)
        con.register(f"raw_{width}", pa.table({"x": raw}))
        con.register(f"b64_{width}", pa.table({"x": b64}))
        con.register(f"hex_{width}", pa.table({"x": hexed}))
        # The same values end to end, for one call of the one-value function.
        concat = {"raw": data, "b64": b64.buffers()[2].to_pybytes()[:n * len(b64[0].as_py())],
                  "hex": hexed.buffers()[2].to_pybytes()[:n * 2 * width]}

        def loop_of(kind, function, lists=lists, arrays={"raw": raw, "b64": b64, "hex": hexed}):
            # A loop over Python objects, made when first timed (not counted after).
            def run():
                if lists[kind] is None:
                    lists[kind] = arrays[kind].to_pylist()
                return [function(v) for v in lists[kind]]
            return run

        tag = f"{n // 1000}k x {width} B" if n < 1000000 else f"{n // 1000000}M x {width} B"
        sql = con.sql
        cases.append(Case(f"base64 encode {tag}", n, [
            ("morlix", lambda raw=raw: pa.array(morlix.encode_column(raw, "base64"))),
            ("polars", lambda s=raw_series: s.bin.encode("base64").to_arrow()),
            ("duckdb", lambda w=width: sql(f"select to_base64(x) from raw_{w}").to_arrow_table()),
            ("loop", loop_of("raw", lambda v: morlix.b2a_base64(v, newline=False))),
            ("one call", lambda d=concat["raw"]: morlix.b2a_base64(d, newline=False)),
        ]))
        cases.append(Case(f"base64 decode {tag}", n, [
            ("morlix", lambda b64=b64: pa.array(morlix.decode_column(b64, "base64"))),
            ("polars", lambda s=b64_series: s.str.decode("base64").to_arrow()),
            ("duckdb", lambda w=width: sql(f"select from_base64(x) from b64_{w}").to_arrow_table()),
            ("loop", loop_of("b64", morlix.a2b_base64)),
            ("one call", lambda d=concat["b64"]: morlix.a2b_base64(d)),
        ]))
        cases.append(Case(f"hex encode {tag}", n, [
            ("morlix", lambda raw=raw: pa.array(morlix.encode_column(raw, "hex"))),
            ("polars", lambda s=raw_series: s.bin.encode("hex").to_arrow()),
            ("duckdb", lambda w=width: sql(f"select hex(x) from raw_{w}").to_arrow_table()),
            ("loop", loop_of("raw", morlix.b2a_hex)),
            ("one call", lambda d=concat["raw"]: morlix.b2a_hex(d)),
        ]))
        cases.append(Case(f"hex decode {tag}", n, [
            ("morlix", lambda hexed=hexed: pa.array(morlix.decode_column(hexed, "hex"))),
            ("polars", lambda s=hex_series: s.str.decode("hex").to_arrow()),
            ("duckdb", lambda w=width: sql(f"select unhex(x) from hex_{w}").to_arrow_table()),
            ("loop", loop_of("hex", morlix.a2b_hex)),
            ("one call", lambda d=concat["hex"]: morlix.a2b_hex(d)),
        ]))
        if width == 16:
            con3 = duckdb.connect()
            con3.execute("SET threads=3")
            con3.register("b64", pa.table({"x": b64}))
            frame = pl.LazyFrame({"x": b64_series})
            cases.append(Case(f"base64 decode {tag}, 3 threads", n, [
                ("morlix threads=1", lambda b64=b64: pa.array(morlix.decode_column(b64, "base64"))),
                ("morlix threads=3", lambda b64=b64: pa.array(morlix.decode_column(b64, "base64", threads=3))),
                ("polars streaming", lambda: frame.select(pl.col("x").str.decode("base64")).collect(
                    engine="streaming").to_arrow()),
                ("duckdb threads=3", lambda: con3.sql("select from_base64(x) from b64").to_arrow_table()),
            ]))
    return cases


MEMORY_PROBE = """
import resource, sys
import numpy as np, pyarrow as pa
import morlix
n, label = int(sys.argv[1]), sys.argv[2]
data = np.random.default_rng(3).integers(0, 256, n * 16, dtype=np.uint8).tobytes()
raw = pa.Array.from_buffers(pa.binary(), n, [None, pa.py_buffer(np.arange(0, 16 * n + 1, 16, dtype=np.int32)),
                                             pa.py_buffer(data)])
source = {"encode": raw, "decode": pa.array(morlix.encode_column(raw, "base64")) if "decode" in label else None}
fmt, direction = label.split()
values = raw if direction == "encode" else source["decode"]
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
result = (morlix.encode_column if direction == "encode" else morlix.decode_column)(values, fmt)
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
print((status("VmHWM") - before) / pa.array(result).nbytes, faults)
"""


def memory(small):
    """Peak resident growth and minor faults of one call in a fresh process (no
    memory of earlier calls to reuse), against the size of the result's buffers."""
    import subprocess
    import sys
    rows = []
    for label in ("base64 encode", "base64 decode", "hex encode"):
        out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(small), label], capture_output=True,
                             text=True, check=True).stdout.split()
        rows.append((label, float(out[0]), int(out[1])))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small", type=int, default=10_000_000)
    parser.add_argument("--large", type=int, default=100_000)
    args = parser.parse_args()
    print(f"processor: {processor()}; morlix level {morlix.__dispatch__['isa']}; "
          f"polars {pl.__version__}, duckdb {duckdb.__version__}, pyarrow {pa.__version__}")
    print(f"load before: {os.getloadavg()}")
    memory_rows = memory(args.small)
    cases = build_cases(args.small, args.large)
    # Case by case, the contenders in turn in every round: each one's memory of the
    # round before (an allocator's kept pages, morlix's kept blocks) is what a
    # pipeline converting batch after batch has. The first morlix call of a case is
    # reported apart: it meets memory fresh from the kernel.
    for case in cases:
        for round_number in range(args.rounds):
            for name, run in case.contenders:
                gc.collect()
                start = time.perf_counter()
                result = run()
                elapsed = time.perf_counter() - start
                del result
                case.best[name] = min(case.best[name], elapsed * 1e9 / case.n)
                if round_number == 0 and name.startswith("morlix"):
                    case.first[name] = elapsed * 1e9 / case.n
    print(f"load after: {os.getloadavg()}; {args.rounds} rounds, minimum ns per value")
    for case in cases:
        print(f"\n{case.label}")
        for name, _ in case.contenders:
            cold = f"   (first call {case.first[name]:.1f})" if name in case.first else ""
            print(f"  {name:18s} {case.best[name]:10.1f}{cold}")
        b = case.best
        if "polars" in b:
            engines = min(b["polars"], b["duckdb"])
            print(f"  morlix vs faster engine {engines / b['morlix']:.2f}x, vs polars {b['polars'] / b['morlix']:.2f}x, "
                  f"vs duckdb {b['duckdb'] / b['morlix']:.2f}x, vs loop {b['loop'] / b['morlix']:.2f}x, "
                  f"of one call {b['one call'] / b['morlix']:.2f}")
        else:
            print(f"  threads=3 vs threads=1 {b['morlix threads=1'] / b['morlix threads=3']:.2f}x, "
                  f"vs polars streaming {b['polars streaming'] / b['morlix threads=3']:.2f}x, "
                  f"vs duckdb threads=3 {b['duckdb threads=3'] / b['morlix threads=3']:.2f}x")
    print("\nmemory, one call in a fresh process: peak growth / result buffers, minor faults")
    for label, ratio, faults in memory_rows:
        print(f"  {label:16s} {ratio:5.2f}x  {faults} faults")


if __name__ == "__main__":
    main()
