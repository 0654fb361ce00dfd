"""Input that changes while a function reads it: never a write past the result, and
a BufferError where two passes over the input disagree or a result no longer fits
the room measured for it.

Two ways of changing it: a forked process rewriting an anonymous shared mapping at
random moments (every function, every level, in a subprocess so that a crash is a
failure), and an allocator hook that rewrites a bytearray at the exact moment a
two-pass function allocates between its passes."""
import ctypes
import os
import subprocess
import sys
import sysconfig
import warnings

import pytest

import morlix
from support import LEVELS

# One process runs them all under pytest-xdist: the writers start once, together.
pytestmark = pytest.mark.xdist_group("changing")

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = float(os.environ.get("MORLIX_CHANGING_SECONDS", "1.5"))

# ------------------------------------------------------------ shared mapping

sys.path.insert(0, HERE)
from shared_writer import FUNCTIONS  # noqa: E402


@pytest.fixture(scope="module")
def writers():
    """Every function's harness, started at once so that the whole set takes about
    SECONDS; each test waits for its own."""
    running = {
        name: subprocess.Popen([sys.executable, os.path.join(HERE, "shared_writer.py"), name, str(SECONDS)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=HERE)
        for name in FUNCTIONS
    }
    yield running
    for process in running.values():
        if process.poll() is None:
            process.kill()
            process.wait()


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_shared_mapping_rewritten_during_calls(writers, name):
    process = writers[name]
    output, _ = process.communicate(timeout=120 + 20 * SECONDS)
    assert process.returncode == 0, output.decode(errors="replace")


# ------------------------------------------------------------ allocator hook

HOOK_SOURCE = r"""
#include <Python.h>
#include <string.h>

/* Wraps the object allocator; the first allocation (or reallocation) of at least
   min_size bytes after arm() copies `length` bytes from source to target first. */
static PyMemAllocatorEx original;
static char* target;
static const char* source;
static size_t length, min_size;
static int on_realloc, fired;

static void maybe_fire(size_t size, int is_realloc) {
    if (target && !fired && size >= min_size && is_realloc == on_realloc) {
        fired = 1;
        memcpy(target, source, length);
    }
}
static void* hook_malloc(void* ctx, size_t size) {
    (void)ctx;
    maybe_fire(size, 0);
    return original.malloc(original.ctx, size);
}
static void* hook_calloc(void* ctx, size_t count, size_t size) {
    (void)ctx;
    maybe_fire(count * size, 0);
    return original.calloc(original.ctx, count, size);
}
static void* hook_realloc(void* ctx, void* p, size_t size) {
    (void)ctx;
    maybe_fire(size, 1);
    return original.realloc(original.ctx, p, size);
}
static void hook_free(void* ctx, void* p) {
    (void)ctx;
    original.free(original.ctx, p);
}

void arm(char* to, const char* from, size_t size, size_t least, int realloc_only) {
    PyMemAllocatorEx hook = {NULL, hook_malloc, hook_calloc, hook_realloc, hook_free};
    target = to;
    source = from;
    length = size;
    min_size = least;
    on_realloc = realloc_only;
    fired = 0;
    PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &original);
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &hook);
}

int disarm(void) {
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &original);
    target = NULL;
    return fired;
}
"""


@pytest.fixture(scope="session")
def hook(tmp_path_factory):
    compiler = (sysconfig.get_config_var("CC") or "cc").split()[0]
    folder = tmp_path_factory.mktemp("hook")
    source = folder / "hook.c"
    library = folder / "hook.so"
    source.write_text(HOOK_SOURCE)
    command = [compiler, "-shared", "-fPIC", "-O1", "-I", sysconfig.get_paths()["include"],
               str(source), "-o", str(library)]
    try:
        subprocess.run(command, check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as error:
        pytest.skip(f"cannot build the allocator hook: {error}")
    loaded = ctypes.PyDLL(str(library))
    loaded.arm.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_int]
    loaded.disarm.restype = ctypes.c_int
    return loaded


def call_rewriting(hook, function, first, second, least, realloc_only, **kwargs):
    """function(data, **kwargs) on a bytearray holding `first`, which becomes `second`
    at the first allocation of at least `least` bytes (or reallocation) in the call.
    The outcome, and whether the rewrite happened."""
    assert len(first) == len(second)
    data = bytearray(first)
    window = (ctypes.c_char * len(data)).from_buffer(data)
    replacement = ctypes.create_string_buffer(bytes(second), len(second))
    try:
        hook.arm(ctypes.addressof(window), ctypes.addressof(replacement), len(second), least, realloc_only)
        try:
            result = function(data, **kwargs)
        except Exception as error:  # noqa: BLE001 - the outcome is compared
            result = error
        finally:
            fired = hook.disarm()
    finally:
        del window
    return result, fired


QP_FLAGS = [{}, {"quotetabs": True}, {"istext": False}, {"header": True}]
QP_CASES = [
    # first, second: what the bound and the writing walk read, and whether the
    # encoding of the second still fits in the bound of the first (outside text mode
    # each LF is written as "=0A", and the second has twice as many)
    pytest.param(b"a" * 4000, b"\xff" * 4000, lambda flags: False, id="grows"),
    pytest.param(b"\xff" * 4000, b"a" * 4000, lambda flags: True, id="shrinks"),
    pytest.param(b"ab \n" * 1000, b"ab\n\n" * 1000, lambda flags: flags.get("istext", True),
                 id="blank-before-line-end-goes"),
    pytest.param(b"a" * 3999 + b"\n", b"\n" + b"a" * 3999, lambda flags: True, id="line-end-moves"),
]


@pytest.mark.parametrize("level", sorted(LEVELS))
@pytest.mark.parametrize("flags", QP_FLAGS, ids=lambda f: ",".join(f) or "default")
@pytest.mark.parametrize("first, second, fits", QP_CASES)
def test_b2a_qp_input_changed_after_the_bound(hook, level, flags, first, second, fits):
    # The result is allocated once, at a bound of what the bytes were; the walk
    # writes what they are by then.
    module = LEVELS[level]
    encoded = len(module.b2a_qp(first, **flags))
    result, fired = call_rewriting(hook, module.b2a_qp, first, second, encoded, False, **flags)
    assert fired
    if fits(flags):
        assert result == module.b2a_qp(second, **flags)
    else:
        assert isinstance(result, BufferError) and str(result) == "input data changed during the call"


def test_b2a_qp_same_size_different_bytes(hook):
    result, fired = call_rewriting(hook, morlix.b2a_qp, b"a" * 4000, b"b" * 4000, 4000, False)
    assert fired and result == morlix.b2a_qp(b"b" * 4000)


EXPANDING = b"a\x90\xff" * 2000  # 255 bytes out per 3 in: more than the first guess
RLE_CASES = [
    pytest.param(b"a" * 6000, id="shrinks"),
    pytest.param(b"a" + b"\x90\xff" * 2999 + b"a", id="grows"),
    pytest.param(EXPANDING[:-1] + b"\x90", id="ends-in-a-marker"),
    pytest.param(b"a\x90\xfe" * 2000, id="one-byte-less-per-run"),
]


@pytest.mark.parametrize("second", RLE_CASES)
def test_rledecode_hqx_input_changed_between_passes(hook, second):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        # The reallocation after the sizing pass, before the second decoding pass.
        result, fired = call_rewriting(hook, morlix.rledecode_hqx, EXPANDING, second, 2 * len(EXPANDING) + 100, True)
    assert fired
    assert isinstance(result, BufferError) and str(result) == "input data changed during the call"


def test_rledecode_hqx_unchanged_between_passes(hook):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        result, fired = call_rewriting(hook, morlix.rledecode_hqx, EXPANDING, EXPANDING, 2 * len(EXPANDING) + 100, True)
    assert fired and result == b"a" * 255 * 2000
