"""Threads calling one function at once on inputs of their own: the time for a fixed
number of calls per thread on 1, 2, 4 and 8 threads, and the speedup over one
thread (total calls per second against one thread's). Run by bench/threads."""
import argparse
import os
import random
import threading
import time
import warnings

import morlix

MiB = 1 << 20
THREAD_COUNTS = [1, 2, 4, 8]
TARGET = 5.0  # at 8 threads, for the functions named in TARGETED
TARGETED = {"b2a_base64", "a2b_base64 (76-col lines)", "b2a_hex", "a2b_hex", "b2a_qp", "a2b_qp",
            "crc32", "crc_hqx"}


def inputs():
    rng = random.Random(8)
    raw = rng.randbytes(MiB) if hasattr(rng, "randbytes") else bytes(rng.getrandbits(8) for _ in range(MiB))
    big = raw * 16
    prose = (b"Quoted-printable prose: plain words, a few = signs, tabs\tand line ends.\r\n" * (MiB // 70 + 1))[:MiB]
    lines = b"".join(morlix.b2a_base64(raw[i:i + 57]) for i in range(0, MiB, 57))
    lines = lines[:MiB // 77 * 77]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        rle = morlix.rlecode_hqx(raw)
    return [
        ("b2a_hex", morlix.b2a_hex, (raw,)),
        ("a2b_hex", morlix.a2b_hex, (morlix.b2a_hex(raw[:MiB // 2]),)),
        ("b2a_base64", morlix.b2a_base64, (raw,)),
        ("a2b_base64 (76-col lines)", morlix.a2b_base64, (lines,)),
        ("b2a_qp", morlix.b2a_qp, (prose,)),
        ("a2b_qp", morlix.a2b_qp, (morlix.b2a_qp(prose)[:MiB],)),
        ("b2a_hqx", morlix.b2a_hqx, (raw,)),
        ("a2b_hqx", morlix.a2b_hqx, (morlix.b2a_hqx(raw[:3 * MiB // 4]) + b":",)),
        ("rlecode_hqx", morlix.rlecode_hqx, (raw,)),
        ("rledecode_hqx", morlix.rledecode_hqx, (rle[:MiB],)),
        ("crc32 (16 MiB)", morlix.crc32, (big,)),
        ("crc_hqx (16 MiB)", morlix.crc_hqx, (big, 0)),
    ]


def run(function, args, threads, calls):
    """Seconds for `threads` threads to make `calls` calls each, started together."""
    start = threading.Barrier(threads + 1)
    finished = []

    def work():
        start.wait()
        for _ in range(calls):
            function(*args)
        finished.append(time.perf_counter())

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for thread in pool:
        thread.start()
    start.wait()
    began = time.perf_counter()
    for thread in pool:
        thread.join()
    return max(finished) - began


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5, help="best of this many runs per cell")
    options = parser.parse_args()
    warnings.simplefilter("ignore", DeprecationWarning)
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else cores
    print(f"processor cores: {cores} (usable by this process: {usable}); "
          f"load average {os.getloadavg()[0]:.1f}" if hasattr(os, "getloadavg") else "")
    header = f"{'function':28s}" + "".join(f"{f'{n} thr':>10s}" for n in THREAD_COUNTS) + f"{'target':>10s}  met"
    print(header)
    print("-" * len(header))
    for name, function, args in inputs():
        # About 100 ms of work per thread at one thread.
        single = min(run(function, args, 1, 1) for _ in range(3))
        calls = max(4, int(0.1 / max(single, 1e-6)))
        base = None
        cells = []
        for threads in THREAD_COUNTS:
            seconds = min(run(function, args, threads, calls) for _ in range(options.rounds))
            rate = threads * calls / seconds
            base = base or rate
            cells.append(rate / base)
        targeted = name in TARGETED or name.split(" ")[0] in TARGETED
        target = f"{TARGET:.1f}x" if targeted else "-"
        met = ("yes" if cells[-1] >= TARGET else "NO") if targeted else ""
        print(f"{name:28s}" + "".join(f"{c:9.2f}x" for c in cells) + f"{target:>10s}  {met}")


if __name__ == "__main__":
    main()
