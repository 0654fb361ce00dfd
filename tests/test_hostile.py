"""Inputs beyond 4 GiB, length limits, and the module in sub-interpreters."""
import mmap
import os
import textwrap
import warnings
import zlib

import pytest

import morlix
from support import crc32_of_zeros, crc_ccitt_of_zeros

BIG = (1 << 32) + 7  # past every 32-bit length, odd, not a multiple of 3


@pytest.fixture(scope="module")
def zeros():
    """BIG zero bytes that cost no memory: a private anonymous read-only mapping."""
    try:
        region = mmap.mmap(-1, BIG, flags=mmap.MAP_PRIVATE, prot=mmap.PROT_READ)
    except (OSError, OverflowError, ValueError) as error:
        pytest.skip(f"cannot map {BIG} bytes: {error}")
    view = memoryview(region)
    yield view
    view.release()
    region.close()


def test_crc_models_agree_on_small_counts():
    for count in [0, 1, 2, 17, 300]:
        assert crc_ccitt_of_zeros(0x1D0F, count) == morlix.crc_hqx(bytes(count), 0x1D0F)
        for start in [0, 0x12345678, 0xFFFFFFFF]:
            assert crc32_of_zeros(start, count) == zlib.crc32(bytes(count), start)


def test_checksums_beyond_4gib(zeros):
    # The expected values come from closed forms: zlib itself would read 4 GiB twice.
    # Under emulation a pass over 4 GiB takes half a minute, so there the one call
    # with a start value stands for both.
    if not os.environ.get("MORLIX_EMULATED"):
        assert morlix.crc32(zeros) == crc32_of_zeros(0, BIG)
    assert morlix.crc32(zeros, 0x12345678) == crc32_of_zeros(0x12345678, BIG)
    assert morlix.crc_hqx(zeros, 0xFFFF) == crc_ccitt_of_zeros(0xFFFF, BIG)


def test_codecs_beyond_4gib(zeros):
    # A length cut to 32 bits would make these succeed.
    with pytest.raises(morlix.Error, match="^At most 45 bytes at once$"):
        morlix.b2a_uu(zeros)
    with pytest.raises(morlix.Error, match="^Odd-length string$"):
        morlix.a2b_hex(zeros)
    with pytest.raises(morlix.Error, match="^Non-hexadecimal digit found$"):
        morlix.a2b_hex(zeros[:-1])
    # Zero bytes are outside the Base64 alphabet: all skipped, nothing decoded.
    assert morlix.a2b_base64(zeros) == b""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        encoded = morlix.rlecode_hqx(zeros)
        full, rest = divmod(BIG, 255)
        assert len(encoded) == 3 * full + (3 if rest > 3 else rest)
        assert encoded[:6] == b"\x00\x90\xff\x00\x90\xff"
        with pytest.raises(morlix.Error, match="^Illegal char$"):
            morlix.a2b_hqx(zeros)


def test_length_limits():
    assert len(morlix.b2a_uu(bytes(45))) == 62
    with pytest.raises(morlix.Error, match="^At most 45 bytes at once$"):
        morlix.b2a_uu(bytes(46))


def run_in_subinterpreter(code):
    testcapi = pytest.importorskip("_testcapi")
    read_end, write_end = os.pipe()
    try:
        script = f"import os\n_fd = {write_end}\n" + textwrap.dedent(code)
        assert testcapi.run_in_subinterp(script) == 0
        os.close(write_end)
        write_end = None
        with os.fdopen(read_end, "r") as reader:
            read_end = None
            return reader.read()
    finally:
        for fd in (read_end, write_end):
            if fd is not None:
                os.close(fd)


def test_subinterpreter_has_its_own_module():
    out = run_in_subinterpreter(
        """
        import morlix
        try:
            morlix.a2b_hex(b"0")
        except morlix.Error as error:
            caught = type(error) is morlix.Error
        os.write(_fd, f"{id(morlix.Error)} {caught} {morlix.b2a_base64(b'hi')!r}".encode())
        """
    )
    error_id, caught, encoded = out.split()
    assert int(error_id) != id(morlix.Error)
    assert caught == "True"
    assert encoded == repr(b"aGk=\n")
    assert morlix.a2b_hex(b"41") == b"A"  # the main interpreter's module is untouched
