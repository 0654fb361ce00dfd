"""Threads calling one function at once on inputs of their own: the time for a fixed
number of calls per thread on 1, 2, 4 and 8 threads, and the speedup over one
thread (total calls per second against one thread's). Run by bench/threads.

A run times its threads from the first one starting its calls to the last one
finishing them; --warmup SHARE has each thread make that share of its calls
untimed first (its first calls also fault in the memory of its results), and
--seconds sets how long one thread's calls last (0.1 s by default).

--processes runs the same calls in forked processes instead, which share no
interpreter lock: the speedup the cores and the memory give when nothing is handed
over between calls, to set beside the threads' table."""
import argparse
import multiprocessing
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
        ("b2a_base32", morlix.b2a_base32, (raw,)),
        ("a2b_base32", morlix.a2b_base32, (morlix.b2a_base32(raw[:5 * MiB // 8]),)),
        ("b2a_ascii85", morlix.b2a_ascii85, (raw,)),
        ("a2b_ascii85", morlix.a2b_ascii85, (morlix.b2a_ascii85(raw[:4 * MiB // 5]),)),
        ("b2a_z85", morlix.b2a_z85, (raw,)),
        ("a2b_z85", morlix.a2b_z85, (morlix.b2a_z85(raw[:4 * MiB // 5 // 4 * 4]),)),
        ("b2a_base85", morlix.b2a_base85, (raw,)),
        ("a2b_base85", morlix.a2b_base85, (morlix.b2a_base85(raw[:4 * MiB // 5]),)),
    ]


def worker(function, args, calls, warmup, start, ready, report):
    """The body of each thread or process: `warmup` untimed calls after `start`, then
    `calls` timed ones after `ready`, reporting (began, ended) to `report`. Each one
    reads the clock itself: the one that comes last to a barrier goes on at once,
    while the others wait to be woken, and so would the caller, starting the clock
    late."""
    def work():
        start.wait()
        for _ in range(warmup):
            function(*args)
        ready.wait()
        began = time.perf_counter()
        for _ in range(calls):
            function(*args)
        report((began, time.perf_counter()))
    return work


def span(times):
    """Seconds from the first (began, ended) pair's start to the last one's end."""
    return max(end for _, end in times) - min(began for began, _ in times)


def run(function, args, threads, calls, warmup=0):
    """Seconds from the first of `threads` threads starting its `calls` timed calls
    to the last one finishing them, all started together after `warmup` untimed
    calls each."""
    times = []
    work = worker(function, args, calls, warmup, threading.Barrier(threads), threading.Barrier(threads),
                  times.append)
    pool = [threading.Thread(target=work) for _ in range(threads)]
    for thread in pool:
        thread.start()
    for thread in pool:
        thread.join()
    return span(times)


def run_processes(function, args, processes, calls, warmup=0):
    """As run(), with forked processes; the monotonic clock is the same in every
    process."""
    context = multiprocessing.get_context("fork")
    times = context.SimpleQueue()
    work = worker(function, args, calls, warmup, context.Barrier(processes), context.Barrier(processes),
                  times.put)
    pool = [context.Process(target=work) for _ in range(processes)]
    for process in pool:
        process.start()
    spans = [times.get() for _ in pool]
    for process in pool:
        process.join()
    return span(spans)


def load_average():
    """The one-minute load average, as printed."""
    return f"{os.getloadavg()[0]:.1f}" if hasattr(os, "getloadavg") else "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5, help="best of this many runs per cell")
    parser.add_argument("--seconds", type=float, default=0.1,
                        help="work per thread in a run, as one thread does it (default 0.1)")
    parser.add_argument("--warmup", type=float, default=0.0,
                        help="untimed calls before each run, as a share of its timed calls (default 0)")
    parser.add_argument("--processes", action="store_true",
                        help="forked processes instead of threads, for comparison")
    options = parser.parse_args()
    if options.processes and "fork" not in multiprocessing.get_all_start_methods():
        parser.error("--processes needs the fork start method")
    timed = run_processes if options.processes else run
    warnings.simplefilter("ignore", DeprecationWarning)
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else cores
    print(f"processor cores: {cores} (usable by this process: {usable}); load average {load_average()}")
    unit = "proc" if options.processes else "thr"
    header = f"{'function':28s}" + "".join(f"{f'{n} {unit}':>10s}" for n in THREAD_COUNTS) + f"{'target':>10s}  met"
    print(header)
    print("-" * len(header))
    for name, function, args in inputs():
        # One call's time on a thread that has made a few already: a thread's first
        # calls also fault in the memory its results take.
        single = min(run(function, args, 1, 4, warmup=2) for _ in range(3)) / 4
        calls = max(4, int(options.seconds / max(single, 1e-6)))
        warmup = int(calls * options.warmup)
        base = None
        cells = []
        for threads in THREAD_COUNTS:
            seconds = min(timed(function, args, threads, calls, warmup) for _ in range(options.rounds))
            rate = threads * calls / seconds
            base = base or rate
            cells.append(rate / base)
        targeted = name in TARGETED or name.split(" ")[0] in TARGETED
        target = f"{TARGET:.1f}x" if targeted else "-"
        met = ("yes" if cells[-1] >= TARGET else "NO") if targeted else ""
        print(f"{name:28s}" + "".join(f"{c:9.2f}x" for c in cells) + f"{target:>10s}  {met}")
    # Other work on the machine takes cores from the threads: a load that rose
    # during the run makes its later rows unreliable.
    print(f"load average at the end: {load_average()}")


if __name__ == "__main__":
    main()
