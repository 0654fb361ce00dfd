"""simdutf's Base64 kernels as a timing peer of b2a_base64 and a2b_base64.

simdutf (a C++ library with Base64 kernels per vector level) is not part of
morlix: a peer library built from its single-file release with a small C
interface (encode; decode skipping ASCII white space; the chosen kernel's name)
is loaded with ctypes when its path is given, by bench.py's --simdutf or the
environment variable MORLIX_BENCH_SIMDUTF. Each of morlix's vector levels is
compared with simdutf's kernel of the same width:

    ssse3 ~ westmere, avx2 ~ haswell, avx512 ~ icelake

morlix as a user calls it (a module object capped at the level by MORLIX_MAX_ISA,
allocating its result), simdutf writing into one buffer reused across calls (its
best case), both on the same input in the same process. simdutf chooses its kernel
once per loaded library, from SIMDUTF_FORCE_IMPLEMENTATION at its first call, so
each level loads its own copy of the library file.
"""
import ctypes
import os
import shutil
import tempfile

ENVIRONMENT = "MORLIX_BENCH_SIMDUTF"
COUNTERPARTS = (("ssse3", "westmere"), ("avx2", "haswell"), ("avx512", "icelake"))
KIB = 1 << 10
MIB = 1 << 20
SIZES = (64 * KIB, MIB, 16 * MIB)
JOBS = ("b2a_base64 newline=False", "a2b_base64", "a2b_base64 76-char lines")
CONTENDER = "simdutf"


class Peer:
    """One copy of the peer library, its kernel forced to `implementation`."""

    def __init__(self, path, implementation, directory):
        copy = os.path.join(directory, f"libsimdutf-peer-{implementation}.so")
        shutil.copyfile(path, copy)
        saved = os.environ.get("SIMDUTF_FORCE_IMPLEMENTATION")
        os.environ["SIMDUTF_FORCE_IMPLEMENTATION"] = implementation
        try:
            lib = ctypes.CDLL(copy, mode=ctypes.RTLD_LOCAL)
            lib.peer_implementation.restype = ctypes.c_char_p
            lib.peer_implementation.argtypes = []
            # The first call reads the variable and fixes the kernel.
            self.kernel = lib.peer_implementation().decode()
        finally:
            if saved is None:
                del os.environ["SIMDUTF_FORCE_IMPLEMENTATION"]
            else:
                os.environ["SIMDUTF_FORCE_IMPLEMENTATION"] = saved
        lib.peer_base64_encode.restype = ctypes.c_size_t
        lib.peer_base64_encode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
        lib.peer_base64_decode.restype = ctypes.c_longlong
        lib.peer_base64_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
        self.encode = lib.peer_base64_encode
        self.decode = lib.peer_base64_decode


def levels(path, morlix_levels, load_level, directory):
    """(morlix level, its module object, Peer) for every counterpart pair that both
    run here; and notes on the pairs left out."""
    pairs, notes = [], []
    for level, implementation in COUNTERPARTS:
        if level not in morlix_levels:
            notes.append(f"{level}~{implementation}: morlix has no {level} level on this processor")
            continue
        peer = Peer(path, implementation, directory)
        if peer.kernel != implementation:
            notes.append(f"{level}~{implementation}: simdutf runs {peer.kernel!r} when asked for {implementation}")
            continue
        pairs.append((level, load_level(level), peer))
    return pairs, notes


def scope_for(job, n, make):
    """Names for the timed statements of one cell: the input, the warm output
    buffer and both callables. `make` holds bench.py's input makers."""
    if job.startswith("b2a"):
        data = make["random_bytes"](n)
        room = (len(data) + 2) // 3 * 4
    elif job.endswith("lines"):
        data = make["base64_lines"](n)
        room = len(data)
    else:
        data = make["encoded_by"]("b2a_base64", make["random_bytes"], n, per_output=0.75, newline=False)
        room = len(data)
    out = ctypes.create_string_buffer(max(room, 1))
    return {"data": data, "n": len(data), "out": out}


def statements(job):
    if job.startswith("b2a"):
        return "f(data, newline=False)", "encode(data, n, out)"
    return "f(data)", "decode(data, n, out)"


def check(job, scope, ours, peer):
    """simdutf's result on the cell's input must be morlix's."""
    if job.startswith("b2a"):
        written = peer.encode(scope["data"], scope["n"], scope["out"])
    else:
        written = peer.decode(scope["data"], scope["n"], scope["out"])
    if written < 0 or scope["out"].raw[:written] != ours:
        raise SystemExit(f"simdutf ({peer.kernel}) and morlix disagree on {job} at {scope['n']} bytes")


def label(job, level, peer):
    return f"{job} | {level}~{peer.kernel}"


def run(path, morlix_levels, load_level, make, measure_cell, rounds, budget, only=()):
    """Rows in bench.py's result format, one per job and level pair, with the
    contenders "morlix" (at that level) and "simdutf"; the targets they are held
    to; notes for the report."""
    directory = tempfile.mkdtemp(prefix="morlix-simdutf-")
    try:
        pairs, notes = levels(path, morlix_levels, load_level, directory)
        rows, targets = [], []
        # The cost of a ctypes call with nothing to do, which every simdutf time includes.
        if pairs:
            empty = pairs[0][2]
            out = ctypes.create_string_buffer(4)
            timings = measure_cell({"call": ("encode(b'', 0, out)", {"encode": empty.encode, "out": out})},
                                   rounds, budget)
            notes.append(f"a ctypes call of the peer with nothing to do takes "
                         f"{timings['call']['median'] * 1e9:.0f} ns, within every simdutf time")
        for level, module, peer in pairs:
            for job in JOBS:
                name = label(job, level, peer)
                if only and not any(word in name for word in only):
                    continue
                ours_stmt, peer_stmt = statements(job)
                function = getattr(module, "b2a_base64" if job.startswith("b2a") else "a2b_base64")
                cells = []
                for n in SIZES:
                    scope = scope_for(job, n, make)
                    ours = eval(ours_stmt, {"f": function, **scope})
                    check(job, scope, ours, peer)
                    del ours
                    contenders = {
                        "morlix": (ours_stmt, {"f": function, **scope}),
                        CONTENDER: (peer_stmt, {"encode": peer.encode, "decode": peer.decode, **scope}),
                    }
                    timings = measure_cell(contenders, rounds, budget)
                    cells.append({"size": n, "input_bytes": scope["n"], "output_bytes": 0, "floor_bytes": 0,
                                  "timings": timings,
                                  "notes": [f"morlix kernels {module.__dispatch__['kernels']['base64_encode']}/"
                                            f"{module.__dispatch__['kernels']['base64_decode']}"]})
                rows.append({"label": name, "function": function.__name__, "call": ours_stmt, "cells": cells})
                targets += [(name, n, CONTENDER, 1.0) for n in SIZES]
        return rows, targets, notes
    finally:
        shutil.rmtree(directory, ignore_errors=True)
