"""CRC-CCITT (crc_hqx) and CRC-32 (crc32), whole and in pieces."""
import inspect
import os
import re
import shutil
import subprocess
import zlib

import pytest
from hypothesis import given, strategies as st

import morlix
from support import crc_hqx

CHECK = b"123456789"


@pytest.mark.parametrize(
    "data, start, expected",
    [
        (CHECK, 0, 0x31C3),  # CRC-16/XMODEM
        (CHECK, 0xFFFF, 0x29B1),  # CRC-16/CCITT-FALSE
        (CHECK, 0x1D0F, 0xE5CC),  # CRC-16/SPI-FUJITSU
        (b"A", 0, 0x58E5),
        (b"\x01", 0, 0x1021),
        (b"\x02", 0, 0x2042),
        (b"\xff", 0, 0x1EF0),
        (b"", 0x12345, 0x2345),
        (b"", -1, 0xFFFF),
        (b"", 0, 0),
        (CHECK, 0x10000, 0x31C3),  # only the low 16 bits of the start value count
        (CHECK, -0x10000, 0x31C3),
        (CHECK, 2**64 + 0xFFFF, 0x29B1),
        (CHECK, True, crc_hqx(CHECK, 1)),
    ],
)
def test_crc_hqx(data, start, expected):
    assert morlix.crc_hqx(data, start) == expected


@pytest.mark.parametrize(
    "data, start, expected",
    [
        (CHECK, None, 0xCBF43926),
        (b"", None, 0),
        (b"", 5, 5),
        (b"", 2**32 + 5, 5),
        (b"", -1, 0xFFFFFFFF),
        (b"a", None, 0xE8B7BE43),
        (CHECK, 2**32 + 5, zlib.crc32(CHECK, 5)),
        (CHECK, -1, zlib.crc32(CHECK, 0xFFFFFFFF)),
        (CHECK, 2**70 + 7, zlib.crc32(CHECK, 7)),
    ],
)
def test_crc32(data, start, expected):
    result = morlix.crc32(data) if start is None else morlix.crc32(data, start)
    assert result == expected


@given(st.binary(), st.integers(-(2**40), 2**40))
def test_crc_hqx_matches_the_bitwise_definition(data, start):
    assert morlix.crc_hqx(data, start) == crc_hqx(data, start)


@given(st.binary(), st.integers(-(2**40), 2**40))
def test_crc32_matches_zlib(data, start):
    assert morlix.crc32(data, start) == zlib.crc32(data, start & 0xFFFFFFFF)


@given(st.binary(max_size=300), st.lists(st.integers(0, 300), max_size=6), st.integers(0, 0xFFFFFFFF))
def test_checksums_in_pieces(data, cuts, start):
    pieces, last = [], 0
    for cut in sorted(c % (len(data) + 1) for c in cuts) + [len(data)]:
        pieces.append(data[last:cut])
        last = cut
    crc16, crc32 = start & 0xFFFF, start
    for piece in pieces:
        crc16 = morlix.crc_hqx(piece, crc16)
        crc32 = morlix.crc32(piece, crc32)
    assert crc16 == morlix.crc_hqx(data, start)
    assert crc32 == morlix.crc32(data, start) == zlib.crc32(data, start)


@pytest.mark.parametrize("size", [1, 15, 16, 17, 63, 64, 65, 255, 256, 1000, 4096, 65537, 1 << 20])
def test_crc32_lengths(size):
    # Lengths around the block sizes of vectorised CRC-32 code, data that is not periodic.
    data = os.urandom(size)
    assert morlix.crc32(data) == zlib.crc32(data)
    assert morlix.crc32(data[1:], 0xDEADBEEF) == zlib.crc32(data[1:], 0xDEADBEEF)


def test_results_are_nonnegative_ints():
    for result in (morlix.crc_hqx(CHECK, -1), morlix.crc32(CHECK, -1), morlix.crc32(b"\xff" * 4)):
        assert type(result) is int and result >= 0


class Float(float):
    pass


@pytest.mark.parametrize(
    "call",
    [
        lambda: morlix.crc_hqx(CHECK),
        lambda: morlix.crc_hqx(CHECK, 0, 0),
        lambda: morlix.crc_hqx(),
        lambda: morlix.crc32(),
        lambda: morlix.crc32(CHECK, 0, 0),
        lambda: morlix.crc32(CHECK, crc=0),
        lambda: morlix.crc32(data=CHECK),
        lambda: morlix.crc_hqx(CHECK, crc=0),
        lambda: morlix.crc32(CHECK, "7"),
        lambda: morlix.crc_hqx(CHECK, None),
        lambda: morlix.crc32("123456789"),
        lambda: morlix.crc_hqx("123456789", 0),
        lambda: morlix.crc32(5),
    ],
)
def test_refused_arguments(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("start", [0.0, 1.5, Float(3.0)])
def test_float_start_refused(start):
    data = bytearray(CHECK)
    for function in (morlix.crc_hqx, morlix.crc32):
        with pytest.raises(TypeError, match="^integer argument expected, got float$"):
            function(data, start)
    data.append(0)  # the view was released


def test_docstrings():
    assert morlix.crc_hqx.__doc__ == "Compute CRC-CCITT incrementally."
    assert morlix.crc32.__doc__ == "Compute CRC-32 incrementally."
    assert str(inspect.signature(morlix.crc_hqx)) == "(data, crc, /)"
    assert str(inspect.signature(morlix.crc32)) == "(data, crc=0, /)"


# A repaired wheel carries libdeflate renamed with a hash: libdeflate-1a2b3c4d.so.0.
LIBRARIES = {"zlib": re.compile(r"\blibz\.so"), "libdeflate": re.compile(r"\blibdeflate[-.]")}


def linked_libraries():
    """The shared libraries the module needs: from its dynamic section (readelf reads
    the library of any processor, also one built for another), else from ldd."""
    if shutil.which("readelf"):
        return subprocess.run(["readelf", "-d", morlix.__file__], check=True, capture_output=True, text=True).stdout
    if shutil.which("ldd") is None:
        pytest.skip("neither readelf nor ldd installed")
    return subprocess.run(["ldd", morlix.__file__], check=True, capture_output=True, text=True).stdout


def test_crc32_back_end():
    linked = linked_libraries()
    found = [backend for backend, library in LIBRARIES.items() if library.search(linked)]
    chosen = os.environ.get("MORLIX_CRC32_BACKEND", "auto")
    # "auto" takes libdeflate where it is found at configure time, else zlib.
    assert found == [chosen] if chosen in LIBRARIES else len(found) == 1, linked
