"""Large results: the same bytes on either side of the size from which results are
prepared for huge pages, and the MORLIX_HUGEPAGES switch."""
import json
import os
import subprocess
import sys
import warnings

import pytest

import morlix

# Results of at least this many bytes are advised (module/pages.hpp).
THRESHOLD = 4 << 20


def prose_unit():
    """Whole lines of text: short ones, one longer than an encoded line may be,
    characters that must be escaped, blank lines."""
    line = b"Gr\xc3\xbc\xc3\x9fe = caf\xc3\xa9, the quick brown fox\tjumps over the lazy dog\n"
    long_line = b"x" * 50 + b" y" * 40 + b".\n"
    return (line * 7 + long_line + b"\n") * 40


def quiet(function, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # the BinHex functions
        return function(*args)


# (name, call, unit): call(unit * k) must equal call(unit) * k for every k, because
# each unit ends where the codec's state starts over (whole groups, whole lines, no
# run across the seam).
CASES = [
    ("b2a_hex", morlix.b2a_hex, bytes(range(256)) * 128),
    ("a2b_hex", morlix.a2b_hex, bytes(range(256)).hex().encode() * 64),
    ("b2a_base64", lambda d: morlix.b2a_base64(d, newline=False), bytes(range(255)) * 192),
    ("a2b_base64", morlix.a2b_base64, morlix.b2a_base64(bytes(range(57))) * 700),
    ("a2b_base64 one line", morlix.a2b_base64, morlix.b2a_base64(bytes(range(255)) * 64, newline=False)),
    ("a2b_base64 CRLF", morlix.a2b_base64, (morlix.b2a_base64(bytes(range(57)), newline=False) + b"\r\n") * 700),
    ("b2a_hqx", morlix.b2a_hqx, bytes(range(255)) * 96),
    ("a2b_hqx", lambda d: morlix.a2b_hqx(d)[0], quiet(morlix.b2a_hqx, bytes(range(256)) * 96)),
    ("rlecode_hqx", morlix.rlecode_hqx, (b"A" * 40 + bytes(range(256)) + b"\x90" * 9 + b"z") * 100),
    ("rledecode_hqx", morlix.rledecode_hqx, quiet(morlix.rlecode_hqx, (b"\x90\x00Q" + b"r" * 200 + b"s") * 150)),
    ("b2a_qp", morlix.b2a_qp, prose_unit()),
    ("a2b_qp", morlix.a2b_qp, morlix.b2a_qp(prose_unit())),
]


@pytest.mark.parametrize("name, call, unit", CASES, ids=[c[0] for c in CASES])
def test_large_results_are_repeats_of_small_ones(name, call, unit):
    small = quiet(call, unit)
    assert 0 < len(small) < THRESHOLD // 8
    # Results just below and at the threshold, and one over several huge pages that
    # ends at an odd place.
    for k in (THRESHOLD // len(small), -(-THRESHOLD // len(small)), 3 * THRESHOLD // len(small) + 7):
        assert quiet(call, unit * k) == small * k, (name, k * len(small))


@pytest.mark.parametrize("name, call, unit", [c for c in CASES if c[0].startswith(("a2b_base64", "b2a_base64"))],
                         ids=[c[0] for c in CASES if c[0].startswith(("a2b_base64", "b2a_base64"))])
def test_base64_inputs_between_the_core_caches_and_memory(name, call, unit):
    # From half a megabyte of input to 4 MiB the AVX-512 kernels write their results
    # their own way: inputs at both ends of that range and inside it.
    small = call(unit)
    below, above = (1 << 19) // len(unit), -(-(1 << 19) // len(unit))
    for k in (below, above, (3 << 20) // len(unit), (4 << 20) // len(unit), -(-(4 << 20) // len(unit))):
        assert call(unit * k) == small * k, (name, k * len(unit))


# Run in a child process, whose environment decides the switch at import: for each
# function, whether the 2 MiB-aligned interior of its large result carries the
# kernel's huge-page advice flag ("hg" in /proc/self/smaps), and a checksum of it.
CHILD = r"""
import ctypes, json, sys, warnings
import morlix
warnings.simplefilter("ignore", DeprecationWarning)
data = bytes(range(256)) * (40 << 10)  # 10 MiB
text = morlix.b2a_base64(data[:3 << 20] * 3)
calls = {
    "b2a_hex": lambda: morlix.b2a_hex(data),
    "a2b_hex": lambda: morlix.a2b_hex(morlix.b2a_hex(data)),
    "b2a_base64": lambda: morlix.b2a_base64(data),
    "a2b_base64": lambda: morlix.a2b_base64(text),
    "b2a_hqx": lambda: morlix.b2a_hqx(data),
    "a2b_hqx": lambda: morlix.a2b_hqx(morlix.b2a_hqx(data[:9 << 20]) + b":")[0],
    "rlecode_hqx": lambda: morlix.rlecode_hqx(data),
    "rledecode_hqx": lambda: morlix.rledecode_hqx(b"a\x90\xff" * (64 << 10)),
    "b2a_qp": lambda: morlix.b2a_qp(data),
    "a2b_qp": lambda: morlix.a2b_qp(b"=41" * (4 << 20)),
}

def mappings():
    with open("/proc/self/smaps") as smaps:
        span = None
        for line in smaps:
            head = line.split()[0]
            if "-" in head and ":" not in head:
                span = [int(x, 16) for x in head.split("-")]
            elif line.startswith("VmFlags:"):
                yield span, line.split()[1:]

offset = sys.getsizeof(b"") - 1  # where a bytes object's data starts
# Whether the allocator moves a large block it shrinks (glibc does not; the
# sanitizers' allocator does): then a trimmed result is a copy in other memory.
libc = ctypes.CDLL(None)
libc.malloc.restype = libc.realloc.restype = ctypes.c_void_p
libc.realloc.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
block = libc.malloc(12 << 20)
moved = libc.realloc(block, 4 << 20)
libc.free(ctypes.c_void_p(moved))
report = {"moves": moved != block}
for name, call in calls.items():
    result = call()
    start = id(result) + offset
    interior = (start + (2 << 20) - 1) & ~((2 << 20) - 1)
    assert interior + (2 << 20) <= start + len(result), name
    flags = next(f for (low, high), f in mappings() if low <= interior < high)
    report[name] = ["hg" in flags, len(result), morlix.crc32(result)]
print(json.dumps(report))
"""


def thp_mode():
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            return next((w[1:-1] for w in f.read().split() if w.startswith("[")), None)
    except OSError:
        return None


def run_child(**env):
    environment = {k: v for k, v in os.environ.items() if k != "MORLIX_HUGEPAGES"}
    # Every large block a fresh mapping of its own: otherwise the allocator may hand
    # one function's result the heap that another's advice has already marked.
    environment["MALLOC_MMAP_THRESHOLD_"] = str(1 << 20)
    environment.update(env)
    # From / so that only the installed module can be imported.
    out = subprocess.run([sys.executable, "-c", CHILD], env=environment, cwd="/",
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


@pytest.mark.skipif(thp_mode() in (None, "never"), reason="no transparent huge pages to advise")
@pytest.mark.skipif(bool(os.environ.get("MORLIX_EMULATED")),
                    reason="user-mode emulation takes memory advice without passing it on")
def test_every_large_result_is_advised_unless_switched_off():
    advised = run_child()
    plain = run_child(MORLIX_HUGEPAGES="0")
    moves = advised.pop("moves") + plain.pop("moves")
    # The bytes writer trims its results at the end: where the allocator moves a
    # block it shrinks, only the results made at their exact size stay where they
    # were advised.
    trimmed = {"a2b_base64", "a2b_hqx", "rlecode_hqx", "rledecode_hqx", "a2b_qp"}
    checked = [name for name in advised if not (moves and name in trimmed)]
    assert {name: advised[name][0] for name in checked} == dict.fromkeys(checked, True)
    assert {name: flag for name, (flag, _, _) in plain.items()} == dict.fromkeys(plain, False)
    # The advice changes where the bytes live, never what they are.
    assert {name: rest for name, (_, *rest) in advised.items()} == {name: rest for name, (_, *rest) in plain.items()}

