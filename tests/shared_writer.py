"""Calls one morlix function, at every instruction-set level, on an anonymous shared
mapping that a forked child keeps rewriting, for a given time:

    python shared_writer.py FUNCTION SECONDS

Exits 0 when every call either returned a result of the right type and of a size its
input's length allows, or raised morlix.Error, morlix.Incomplete or BufferError;
exits 1 on anything else. A crash is the interpreter dying, which the caller sees."""
import ctypes
import importlib.util
import mmap
import os
import signal
import sys
import time
import warnings

import morlix
from support import LEVELS

# Patterns the writer alternates between: sizes of output that differ as much as
# possible for every codec, and every kind of item (markers, escapes, line ends).
PATTERNS = [
    b"a",
    b"\x00",
    b"a\x90\xff",
    b"\xff",
    b"=4\r\n_ .\t",
    b"QUJD" * 19 + b"\n",
    b"0f",
    b"\x90",
    b"a \n",
    b"M\x90\x00",
    b"z9jqo^y",
]


def exact(size):
    return lambda result, n: isinstance(result, bytes) and len(result) == size(n)


def at_most(size):
    return lambda result, n: isinstance(result, bytes) and len(result) <= size(n)


def checksum(bits):
    return lambda result, n: isinstance(result, int) and 0 <= result < 1 << bits


def hqx_pair(result, n):
    return (isinstance(result, tuple) and len(result) == 2 and isinstance(result[0], bytes)
            and len(result[0]) <= n * 3 // 4 and result[1] in (0, 1))


def hex_exact(result, n):
    return isinstance(result, bytes) and len(result) == 2 * n


# name: (mapping size, calls as (arguments after the data, keywords), result check)
FUNCTIONS = {
    "a2b_uu": (61, [((), {})], at_most(lambda n: 63)),
    "b2a_uu": (45, [((), {}), ((), {"backtick": True})], exact(lambda n: (n + 2) // 3 * 4 + 2)),
    "a2b_base64": (1 << 16, [((), {})], at_most(lambda n: n * 3 // 4)),
    "b2a_base64": (1 << 16, [((), {}), ((), {"newline": False})],
                   lambda r, n: isinstance(r, bytes) and len(r) in ((n + 2) // 3 * 4, (n + 2) // 3 * 4 + 1)),
    "a2b_hqx": (1 << 16, [((), {})], hqx_pair),
    "b2a_hqx": (1 << 16, [((), {})], exact(lambda n: (4 * n + 2) // 3)),
    "a2b_hex": (1 << 16, [((), {})], exact(lambda n: n // 2)),
    "unhexlify": (1 << 16, [((), {})], exact(lambda n: n // 2)),
    "b2a_hex": (1 << 16, [((), {}), ((":",), {}), ((), {"sep": b"-", "bytes_per_sep": -3})], None),
    "hexlify": (1 << 16, [((), {}), ((b" ", 2), {})], None),
    "rlecode_hqx": (1 << 16, [((), {})], at_most(lambda n: 2 * n)),
    "rledecode_hqx": (1 << 16, [((), {})], at_most(lambda n: 255 * n)),
    "crc_hqx": (1 << 16, [((0,), {}), ((0xFFFF,), {})], checksum(16)),
    "crc32": (1 << 16, [((), {}), ((7,), {})], checksum(32)),
    "a2b_qp": (1 << 16, [((), {}), ((), {"header": True})], at_most(lambda n: n)),
    "b2a_qp": (1 << 16, [((), {}), ((), {"quotetabs": True}), ((), {"istext": False}), ((), {"header": True})],
               at_most(lambda n: 3 * n + 3 * (3 * n // 73 + 1))),
    "b2a_base64url": (1 << 16, [((), {}), ((), {"padding": True})],
                      lambda r, n: isinstance(r, bytes) and len(r) in ((4 * n + 2) // 3, (n + 2) // 3 * 4)),
    "a2b_base64url": (1 << 16, [((), {})], at_most(lambda n: n * 3 // 4)),
    "a2b_base64_strict": (1 << 16, [((), {})], at_most(lambda n: n * 3 // 4)),
    "b2a_base32": (1 << 16, [((), {}), ((), {"hex": True})], exact(lambda n: (n + 4) // 5 * 8)),
    "a2b_base32": (1 << 16, [((), {}), ((), {"hex": True, "casefold": True})], at_most(lambda n: n // 8 * 5)),
    "b2a_ascii85": (1 << 16, [((), {}), ((), {"fold_spaces": True, "wrap": 7, "adobe": True})],
                    at_most(lambda n: 2 * (n // 4 * 5 + 8))),
    "a2b_ascii85": (1 << 16, [((), {}), ((), {"adobe": True})], at_most(lambda n: 4 * n)),
    "b2a_z85": (1 << 16, [((), {})], exact(lambda n: n // 4 * 5)),
    # A length of whole groups.
    "a2b_z85": ((1 << 16) - 1, [((), {})], exact(lambda n: n // 5 * 4)),
    "b2a_base85": (1 << 16, [((), {}), ((), {"pad": True})],
                   lambda r, n: isinstance(r, bytes) and len(r) in (n // 4 * 5 + (n % 4 and n % 4 + 1), (n + 3) // 4 * 5)),
    # A last group of two characters, one byte.
    "a2b_base85": ((1 << 16) - 4, [((), {})], exact(lambda n: n // 5 * 4 + max(n % 5 - 1, 0))),
}


def hex_check(args, kwargs, result, n):
    if not isinstance(result, bytes):
        return False
    sep = args[0] if args else kwargs.get("sep")
    if sep is None:
        return len(result) == 2 * n
    width = abs(args[1] if len(args) > 1 else kwargs.get("bytes_per_sep", 1))
    return len(result) == 2 * n + (n - 1) // width


def writer(region, size):
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # dies with its parent
    fills = [(pattern * (size // len(pattern) + 1))[:size] for pattern in PATTERNS]
    while True:
        for fill in fills:
            region[:] = fill


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    size, calls, check = FUNCTIONS[name]
    warnings.simplefilter("ignore", DeprecationWarning)
    modules = list(LEVELS.values())
    region = mmap.mmap(-1, size)
    region[:] = (PATTERNS[0] * size)[:size]
    child = os.fork()
    if child == 0:
        try:
            writer(region, size)
        finally:
            os._exit(0)
    view = memoryview(region)
    calls_made = 0
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for module in modules:
                function = getattr(module, name)
                for args, kwargs in calls:
                    calls_made += 1
                    try:
                        result = function(view, *args, **kwargs)
                    except (module.Error, module.Incomplete, BufferError):
                        continue
                    good = hex_check(args, kwargs, result, size) if check is None else check(result, size)
                    if not good:
                        print(f"{name}{args}{kwargs}: bad result {type(result).__name__} "
                              f"of length {len(result) if hasattr(result, '__len__') else '-'}")
                        return 1
    finally:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        view.release()
        region.close()
    return 0 if calls_made else 1


if __name__ == "__main__":
    sys.exit(main())
