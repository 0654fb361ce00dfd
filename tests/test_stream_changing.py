"""Pieces that change while a stream codes them: a forked process rewrites a shared
mapping at random moments while Encoder and Decoder calls read it, at every level,
in a child interpreter so that a crash is a failure. Every call returns bytes of a
size its piece allows, or raises the module's Error; nothing is written past an
output buffer."""
import os
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = float(os.environ.get("MORLIX_CHANGING_SECONDS", "1.5"))

CHILD = r"""
import ctypes, mmap, os, signal, sys, time
sys.path.insert(0, HERE)
from support import LEVELS

SIZE = 1 << 20  # past every threshold for releasing the lock
PATTERNS = [b"QUJD" * 19 + b"\n", b"0f", b"\xff", b"=\r\n", b"a", b"\x00", b"zz~>", b"4142\r\n"]
region = mmap.mmap(-1, SIZE)
child = os.fork()
if child == 0:
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)
    fills = [(p * (SIZE // len(p) + 1))[:SIZE] for p in PATTERNS]
    while True:
        for fill in fills:
            region[:] = fill
view = memoryview(region)
guard = 64
out = bytearray(SIZE * 2 + guard)
calls = 0
deadline = time.monotonic() + SECONDS
try:
    while time.monotonic() < deadline:
        for module in LEVELS.values():
            for make, name, bound in ((module.Encoder, "encode", 4), (module.Decoder, "decode", 1)):
                for format in ("hex", "base64", "base64url", "base32", "ascii85", "z85", "qp", "uu"):
                    try:
                        coder = make(format)
                    except ValueError:
                        continue  # not streamed by this build
                    calls += 1
                    try:
                        result = getattr(coder, name)(view)
                        assert isinstance(result, bytes) and len(result) <= bound * SIZE + 8, len(result)
                        into = getattr(coder, name + "_into")
                        out[-guard:] = b"\xa5" * guard
                        consumed, written = into(view, memoryview(out)[:-guard], True)
                        assert 0 <= consumed <= SIZE and 0 <= written <= len(out) - guard
                        assert out[-guard:] == b"\xa5" * guard, "written past the buffer"
                    except module.Error:
                        pass
finally:
    os.kill(child, signal.SIGKILL)
    os.waitpid(child, 0)
print("calls", calls)
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_pieces_rewritten_during_calls():
    code = f"HERE = {HERE!r}\nSECONDS = {SECONDS!r}\n" + CHILD
    process = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=300, cwd=HERE)
    assert process.returncode == 0, (process.stdout + process.stderr).decode(errors="replace")
    assert process.stdout.startswith(b"calls ")
