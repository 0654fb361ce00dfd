"""The choice of kernels, and every vectorised kernel against the scalar cores.

Each instruction-set level this processor runs has its own module object (see
conftest.LEVELS); every test here compares a level's results and errors with the
scalar module object's, on the same inputs."""
import os
import platform
import random

import pytest
from hypothesis import given, settings, strategies as st

import morlix
from conftest import LEVELS, SIMD_LEVELS, load_morlix

SCALAR = LEVELS["scalar"]
HEX_DIGITS = b"0123456789abcdefABCDEF"
ENCODERS = ["b2a_hex", "hexlify"]
DECODERS = ["a2b_hex", "unhexlify"]

# Lengths around every block size the kernels use (16 and 32 bytes in, 32 and 64 out).
EDGE_LENGTHS = sorted({n + d for n in [0, 16, 32, 48, 64, 96, 128, 256] for d in (-1, 0, 1)} - {-1})

needs_simd = pytest.mark.skipif(not SIMD_LEVELS, reason="no vector level on this processor")


def outcome(function, *args):
    """The result of a call, or the class and message of what it raised."""
    try:
        return function(*args)
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return type(error).__name__, str(error)


def agree(name, *args):
    """Every level gives the scalar module object's outcome."""
    expected = outcome(getattr(SCALAR, name), *args)
    for level in SIMD_LEVELS:
        assert outcome(getattr(LEVELS[level], name), *args) == expected, (level, name, args)
    return expected


def cpuinfo_flags(key="flags"):
    """The first processor's feature names in /proc/cpuinfo ("flags" on x86,
    "Features" on ARM64), or None."""
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.split(":", 1)[0].strip() == key:
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return None


# ------------------------------------------------------------------- choice


def test_description_of_the_choice():
    info = morlix.__dispatch__
    assert set(info) == {"cpu", "isa", "forced_scalar", "max_isa", "kernels"}
    assert set(info["kernels"]) == {"hex_encode", "hex_encode_grouped", "hex_decode", "crc_ccitt",
                                    "base64_encode", "base64_decode", "qp_encode", "qp_decode"}
    forced = os.environ.get("MORLIX_FORCE_SCALAR", "") not in ("", "0")
    assert info["forced_scalar"] is forced
    if forced:
        assert info["isa"] == "scalar"
        assert set(info["kernels"].values()) == {"scalar"}


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64") or cpuinfo_flags() is None,
                    reason="compares with the kernel's x86 flags")
def test_detected_features_match_the_kernel():
    flags = cpuinfo_flags()
    found = set(SCALAR.__dispatch__["cpu"])
    for feature in ["ssse3", "pclmulqdq", "avx2", "avx512bw", "avx512vbmi"]:
        assert (feature in found) == (feature in flags), feature
    best = load_morlix().__dispatch__["isa"]
    # The AVX2 level also needs the carry-less multiplication of its CRC kernel.
    avx2 = {"avx2", "pclmulqdq"} <= flags
    if avx2 and {"avx512bw", "avx512vbmi"} <= flags:
        assert best == "avx512vbmi"
    else:
        assert best == ("avx2" if avx2 else "ssse3" if "ssse3" in flags else "scalar")


# Under user-mode emulation /proc/cpuinfo is the host's, which has no "Features" line.
@pytest.mark.skipif(platform.machine() not in ("aarch64", "arm64") or cpuinfo_flags("Features") is None,
                    reason="compares with the kernel's ARM64 features")
def test_detected_arm_features_match_the_kernel():
    features = cpuinfo_flags("Features")
    found = set(SCALAR.__dispatch__["cpu"])
    for feature in ["asimd", "pmull", "sha3"]:
        assert (feature in found) == (feature in features), feature
    best = load_morlix().__dispatch__["isa"]
    if {"asimd", "pmull", "sha3"} <= features:
        assert best == "neon_sha3"
    else:
        assert best == ("neon_pmull" if {"asimd", "pmull"} <= features else "neon" if "asimd" in features else "scalar")


@pytest.mark.parametrize(
    "env, isa",
    [
        ({"MORLIX_FORCE_SCALAR": "1"}, "scalar"),
        ({"MORLIX_FORCE_SCALAR": "1", "MORLIX_MAX_ISA": "avx2"}, "scalar"),
        ({"MORLIX_MAX_ISA": "scalar"}, "scalar"),
        ({"MORLIX_MAX_ISA": "no-such-level"}, "scalar"),  # an unknown cap is the lowest
        ({"MORLIX_FORCE_SCALAR": "0"}, None),
        ({"MORLIX_FORCE_SCALAR": ""}, None),
        ({"MORLIX_MAX_ISA": ""}, None),
    ],
)
def test_environment_variables(env, isa):
    best = load_morlix().__dispatch__["isa"]
    info = load_morlix(**env).__dispatch__
    assert info["isa"] == (best if isa is None else isa)
    assert info["forced_scalar"] is (env.get("MORLIX_FORCE_SCALAR", "") not in ("", "0"))
    assert info["max_isa"] == (env.get("MORLIX_MAX_ISA") or None)


# The levels of each processor architecture, lowest first.
CHAINS = [["scalar", "ssse3", "avx2", "avx512vbmi"], ["scalar", "neon", "neon_pmull", "neon_sha3"]]


def test_a_cap_never_raises_the_level():
    best = load_morlix().__dispatch__["isa"]
    for order in CHAINS:
        for cap in order:
            chosen = load_morlix(MORLIX_MAX_ISA=cap).__dispatch__["isa"]
            if best in order:
                assert order.index(chosen) == min(order.index(cap), order.index(best))
            else:
                # Another architecture's level is no level here: the lowest is taken.
                assert chosen == "scalar", (cap, chosen)


def test_module_objects_keep_their_own_choice():
    # A later exec with other settings leaves the earlier module objects as they were.
    assert SCALAR.__dispatch__["isa"] == "scalar"
    for level in SIMD_LEVELS:
        assert LEVELS[level].__dispatch__["isa"] == level
        assert LEVELS[level].b2a_hex(b"\x01\xfe") == SCALAR.b2a_hex(b"\x01\xfe") == b"01fe"


# ------------------------------------------------------------------ encoding


@needs_simd
@pytest.mark.parametrize("n", EDGE_LENGTHS)
def test_encode_edge_lengths(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    for name in ENCODERS:
        assert agree(name, data) == data.hex().encode()
        # Widths 1-8 have block kernels; wider groups are written run by run.
        for group in [*range(1, 10), 15, 16, 17, 33]:
            for sep, signed in [(":", group), (b" ", -group)]:
                assert agree(name, data, sep, signed) == data.hex(sep, signed).encode()


@needs_simd
@given(st.binary(max_size=300), st.integers(0, 31))
def test_encode_at_every_alignment(data, offset):
    # A view into a larger buffer starts at any address.
    backing = bytearray(offset) + data
    view = memoryview(backing)[offset:]
    assert agree("b2a_hex", view) == data.hex().encode()


separators = st.sampled_from([":", " ", b"_", b"\x00", b"\xff", "\u00e9", "\u0100", "::", b"", 7])


@needs_simd
@given(st.binary(max_size=200), separators, st.integers(-40, 40) | st.sampled_from([2**31 - 1, -2**31]))
def test_encode_grouped(data, sep, group):
    for name in ENCODERS:
        agree(name, data, sep, group)


@needs_simd
def test_encode_large_input():
    data = os.urandom((1 << 20) + 13)
    assert agree("b2a_hex", data) == data.hex().encode()
    assert agree("hexlify", data, ":") == data.hex(":").encode()
    assert agree("b2a_hex", data, b" ", -4) == data.hex(" ", -4).encode()


# ------------------------------------------------------------------ decoding


@needs_simd
@pytest.mark.parametrize("length", [2, 30, 32, 34, 62, 64, 66, 96, 98, 130, 200])
def test_decode_every_byte_at_every_position(length):
    # Every byte value, a digit or not, at every place of an otherwise clean input.
    clean = bytes(HEX_DIGITS[(i * 7) % len(HEX_DIGITS)] for i in range(length))
    expected = agree("a2b_hex", clean)
    assert isinstance(expected, bytes) and expected == bytes.fromhex(clean.decode())
    error = ("Error", "Non-hexadecimal digit found")
    for value in range(256):
        valid = value in HEX_DIGITS
        for position in range(length):
            text = bytearray(clean)
            text[position] = value
            result = agree("a2b_hex", bytes(text))
            assert (result != error) == valid, (value, position)


@needs_simd
@pytest.mark.parametrize("n", EDGE_LENGTHS)
def test_decode_edge_lengths(n):
    text = bytes(HEX_DIGITS[(i * 5) % len(HEX_DIGITS)] for i in range(n))
    for name in DECODERS:
        result = agree(name, text)
        if n % 2:
            assert result == ("Error", "Odd-length string")
        else:
            assert result == bytes.fromhex(text.decode())
        # The length is judged before any byte: an odd input of non-digits.
        assert agree(name, b"z" * (n | 1)) == ("Error", "Odd-length string")


clean_runs = st.text(alphabet=HEX_DIGITS.decode(), max_size=90).map(str.encode)
dirty_bytes = st.binary(min_size=1, max_size=3)


@needs_simd
@given(st.lists(st.one_of(clean_runs, dirty_bytes), max_size=8), st.integers(0, 31))
def test_decode_clean_and_dirty_stretches(pieces, offset):
    text = b"".join(pieces)
    view = memoryview(bytearray(offset) + text)[offset:]
    result = agree("a2b_hex", view)
    if text.isascii():
        assert agree("unhexlify", text.decode()) == result
    if isinstance(result, bytes):
        assert morlix.b2a_hex(result) == text.lower()


@needs_simd
@settings(max_examples=50)
@given(st.binary(min_size=1, max_size=4096))
def test_decode_of_encoded_random_data(data):
    for level in LEVELS.values():
        text = level.b2a_hex(data)
        assert level.a2b_hex(text) == level.unhexlify(text.upper()) == data


@needs_simd
def test_decode_large_input():
    data = os.urandom((1 << 20) + 3)
    text = bytearray(data.hex().encode())
    assert agree("a2b_hex", text) == data
    for position in [0, len(text) // 2 + 1, len(text) - 1]:
        dirty = bytearray(text)
        dirty[position] = ord("g")
        assert agree("a2b_hex", dirty) == ("Error", "Non-hexadecimal digit found")


# ------------------------------------------------------------------ CRC-CCITT


def _crc_ccitt_table():
    from test_crc import crc_ccitt_bitwise

    return [crc_ccitt_bitwise(bytes([i]), 0) for i in range(256)]


CRC_TABLE = _crc_ccitt_table()


def crc_ccitt(data, crc):
    """One lookup per byte, in Python, from a table made by the bitwise definition."""
    crc &= 0xFFFF
    for byte in data:
        crc = (crc << 8 & 0xFF00) ^ CRC_TABLE[crc >> 8 ^ byte]
    return crc


# Around the slicing width (8), the block (16), the stride of eight blocks (128), the
# least input that is folded (256) and a few strides more.
CRC_LENGTHS = sorted({n + d for n in [0, 8, 16, 128, 256, 384, 1024, 4096] for d in (-17, -16, -1, 0, 1, 15, 16)
                      if n + d >= 0})
CRC_STARTS = [0, 1, 0x1D0F, 0x8000, 0xFFFF]


@pytest.mark.parametrize("n", CRC_LENGTHS)
def test_crc_ccitt_edge_lengths(n):
    data = bytes((i * 167 + 13) & 0xFF for i in range(n))
    for start in CRC_STARTS:
        assert agree("crc_hqx", data, start) == crc_ccitt(data, start), start
    # A register of all ones meeting bytes of all ones, and zeros that leave only the start.
    assert agree("crc_hqx", b"\xff" * n, 0xFFFF) == crc_ccitt(b"\xff" * n, 0xFFFF)
    assert agree("crc_hqx", bytes(n), 0x8001) == crc_ccitt(bytes(n), 0x8001)


@given(st.binary(max_size=1500), st.integers(0, 0xFFFF), st.integers(0, 31), st.integers(0, 1500))
def test_crc_ccitt_any_start_alignment_and_split(data, start, offset, cut):
    view = memoryview(bytearray(offset) + data)[offset:]
    expected = crc_ccitt(data, start)
    assert agree("crc_hqx", view, start) == expected
    cut = min(cut, len(data))
    for level in LEVELS.values():
        assert level.crc_hqx(view[cut:], level.crc_hqx(view[:cut], start)) == expected


def test_crc_ccitt_large_input():
    data = os.urandom((1 << 20) + 77)
    expected = crc_ccitt(data, 0x1D0F)
    assert agree("crc_hqx", data, 0x1D0F) == expected
    # Pieces of every size class in a row, each start taken from the last result.
    crc, position = 0x1D0F, 0
    for size in [1, 7, 16, 255, 256, 129, 4096, 100_000]:
        crc = morlix.crc_hqx(data[position:position + size], crc)
        position += size
    assert morlix.crc_hqx(data[position:], crc) == expected


# ------------------------------------------------------------------- Base64

B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
# The kernels read 16, 32 and 64 characters and 12, 24 and 48 bytes at a time, and
# store straight to the output only with room for a whole store (22, 43 and 86
# characters left); lengths around each of these and their multiples.
B64_EDGES = sorted({n + d for n in [0, 12, 16, 22, 24, 28, 32, 43, 48, 64, 76, 86, 96, 128, 172, 192, 256]
                    for d in (-2, -1, 0, 1, 2)} - {-1, -2})
# Bytes that are not alphabet characters: the pad, line ends, a space, bytes the
# URL-safe alphabet uses, zero and bytes of 0x80 and above.
B64_DIRT = [b"=", b"==", b"\n", b"\r\n", b" ", b"-", b"_", b"\x00", b"\x80", b"\xff", b"=\n=", b"\n=="]


def b64_clean(n, seed=0):
    return bytes(B64[(i * 37 + seed) % 64] for i in range(n))


@needs_simd
@pytest.mark.parametrize("n", B64_EDGES)
def test_base64_encode_edge_lengths(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    expected = agree("b2a_base64", data)
    assert expected == SCALAR.b2a_base64(data) and len(expected) == (n + 2) // 3 * 4 + 1
    for level in SIMD_LEVELS:
        assert LEVELS[level].b2a_base64(data, newline=False) == expected[:-1]


@needs_simd
@given(st.binary(max_size=400), st.integers(0, 63))
def test_base64_encode_at_every_alignment(data, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    expected = agree("b2a_base64", view)
    assert SCALAR.a2b_base64(expected) == data


@needs_simd
@pytest.mark.parametrize("n", B64_EDGES)
def test_base64_decode_edge_lengths(n):
    text = b64_clean(n)
    expected = agree("a2b_base64", text)
    if n % 4 == 1:
        assert expected[0] == "Error" and "(%d)" % n in expected[1]
    elif n % 4:
        assert expected == ("Error", "Incorrect padding")
        padded = agree("a2b_base64", text + b"=" * (4 - n % 4))
        assert len(padded) == n // 4 * 3 + n % 4 - 1
    else:
        assert len(expected) == n // 4 * 3
        assert agree("a2b_base64", text.decode()) == expected


@needs_simd
@pytest.mark.parametrize("length", [4, 16, 20, 32, 36, 44, 64, 68, 88, 132])
def test_base64_decode_every_byte_at_every_position(length):
    # Every byte value at every place of an otherwise clean text: an alphabet
    # character keeps it clean, anything else moves the groups after it or is
    # counted as a pad.
    clean = b64_clean(length, seed=5)
    for value in range(256):
        for position in range(length):
            text = bytearray(clean)
            text[position] = value
            agree("a2b_base64", bytes(text))


@needs_simd
@pytest.mark.parametrize("dirt", B64_DIRT)
def test_base64_decode_dirt_at_every_offset(dirt):
    # A clean stretch, the dirt, a clean stretch: the dirt at every offset of the
    # blocks and of the groups, and the groups after it at every alignment.
    for before in range(0, 140):
        for after in (0, 1, 3, 4, 31, 64, 90):
            text = b64_clean(before) + dirt + b64_clean(after, seed=11)
            agree("a2b_base64", text)
            agree("a2b_base64", text + b"=")
            agree("a2b_base64", text + b"==")


b64_runs = st.integers(0, 150).flatmap(
    lambda n: st.integers(0, 63).map(lambda seed: b64_clean(n, seed)))
b64_dirt = st.sampled_from(B64_DIRT) | st.binary(min_size=1, max_size=3)


@needs_simd
@given(st.lists(st.one_of(b64_runs, b64_dirt), max_size=10), st.integers(0, 63))
def test_base64_decode_clean_and_dirty_stretches(pieces, offset):
    text = b"".join(pieces)
    view = memoryview(bytearray(offset) + text)[offset:]
    result = agree("a2b_base64", view)
    if text.isascii():
        assert agree("a2b_base64", text.decode()) == result


@needs_simd
@given(st.binary(max_size=2000), st.sampled_from([0, 4, 60, 64, 76, 77]), st.sampled_from([b"\n", b"\r\n"]))
def test_base64_decode_of_wrapped_lines(data, width, eol):
    text = SCALAR.b2a_base64(data, newline=False)
    if width:
        text = eol.join(text[k:k + width] for k in range(0, len(text), width)) + eol
    for level in LEVELS.values():
        assert level.a2b_base64(text) == data


@needs_simd
def test_base64_large_input():
    data = os.urandom((1 << 20) + 2)
    line = SCALAR.b2a_base64(data)
    assert agree("b2a_base64", data) == line
    assert agree("a2b_base64", line) == data
    wrapped = b"\r\n".join(line[k:k + 76] for k in range(0, len(line), 76))
    assert agree("a2b_base64", wrapped) == data
    # An error found only at the end, after a megabyte of blocks.
    assert agree("a2b_base64", line[:-2] + b"\n") == ("Error", "Incorrect padding")
    assert agree("a2b_base64", line[:-3] + b"Q") == ("Error", "Incorrect padding")
    assert agree("a2b_base64", line[:-4] + b"Q=") == ("Error", "Incorrect padding")


def b64_random(n, seed=0):
    """n alphabet characters that never repeat with a short period, so that a value
    read from the wrong place of a long text shows."""
    return bytes(random.Random(seed).choices(B64, k=n))


def b64_lines(n, width, eols, seed=0):
    """n alphabet characters in lines of `width`, the line ends taken in turn from eols."""
    text = b64_random(n, seed)
    lines = [text[k:k + width] for k in range(0, n, width)]
    return b"".join(line + eols[k % len(eols)] for k, line in enumerate(lines))


# Line ends and other skipped bytes, in runs short and long: a run longer than a
# block leaves blocks with no alphabet character at all.
B64_SKIPPED_RUNS = [b"\n", b"\r\n", b"\r", b" ", b"\t\n", b"\x80", b"\xff\xfe", b"-_",
                    b" " * 63, b" " * 64, b" " * 65, b"\r\n" * 40, bytes(range(0x80, 0x100)), b"\n" * 200]


@needs_simd
@pytest.mark.parametrize("width", [1, 3, 57, 63, 64, 76])
@pytest.mark.parametrize("eols", [[b"\n"], [b"\r\n"], [b"\n", b"\r\n"], [b"\r\n", b"\n", b" \n"]])
def test_base64_decode_lines_of_every_length(width, eols):
    # Lines of one width, LF, CRLF and the two mixed, with the data ending at every
    # place of a group and of a block: the decoded bytes, the count of an excess
    # character and the padding verdict, long after the first line end (and, for the
    # longest, after the values waiting to be decoded have been moved back several
    # times).
    for n in list(range(3000, 3000 + 8)) + list(range(9000, 9000 + 72)) + [30000 + k for k in range(6)]:
        text = b64_lines(n, width, eols, seed=n)
        expected = agree("a2b_base64", text)
        if n % 4 == 1:
            assert expected[0] == "Error" and "(%d)" % n in expected[1]
        elif n % 4:
            assert expected == ("Error", "Incorrect padding")
            agree("a2b_base64", text + b"=" * (4 - n % 4))
            agree("a2b_base64", text + b"=\r\n=")
        else:
            assert len(expected) == n // 4 * 3


@needs_simd
@pytest.mark.parametrize("run", B64_SKIPPED_RUNS)
def test_base64_decode_skipped_runs_at_every_offset(run):
    # Lines, then a run of skipped bytes at every offset of a block and of a group,
    # then more lines: the characters on both sides of the run join up.
    head = b64_lines(6000, 76, [b"\n"])
    for at in range(0, 140):
        text = head + b64_random(at, seed=3) + run + b64_lines(300 + at % 5, 64, [b"\r\n"], seed=9)
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"==")


@needs_simd
@pytest.mark.parametrize("pad", [b"=", b"==", b"=\n=", b"\n==\n", b"===="])
def test_base64_decode_padding_after_lines(pad):
    # "=" after a long stretch of lines, at every offset of a block, followed by
    # nothing, a stray character or more lines: every group before it must have
    # been decoded and the state handed on with the characters left over.
    lines = b64_lines(6000, 76, [b"\r\n", b"\n"])
    more = b64_lines(6000, 64, [b"\n"], seed=1)
    for cut in range(len(lines) - 200, len(lines)):
        for tail in (b"", b"\n", b"Q", more, b"Q" + more):
            agree("a2b_base64", lines[:cut] + pad + tail)


@needs_simd
@pytest.mark.parametrize("clean", [4096, 4096 + 63, 4096 + 64, 4096 + 65, 20000])
def test_base64_decode_lines_around_a_long_clean_stretch(clean):
    # Lines, a stretch without line ends long enough to leave the loop for lines and
    # come back, then lines again, at every alignment of the stretch.
    for shift in range(0, 70, 3):
        text = (b64_lines(6000 + shift, 76, [b"\r\n"]) + b64_random(clean, seed=2)
                + b"\n" + b64_lines(6000, 64, [b"\n"], seed=4))
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"=")


@needs_simd
@given(st.lists(st.tuples(st.integers(1, 200), st.sampled_from(B64_SKIPPED_RUNS + [b"="])), max_size=40),
       st.integers(0, 63))
def test_base64_decode_lines_and_runs(pieces, offset):
    text = b"".join(b64_random(n, seed=n) + run for n, run in pieces)
    agree("a2b_base64", memoryview(bytearray(offset) + text)[offset:])


# ------------------------------------------------------------------- quoted-printable

# The quoted-printable cores have a portable fast path below the vector levels; it
# runs where the level is capped to scalar without forcing the reference.
QP_LEVELS = dict(LEVELS, portable=load_morlix(MORLIX_MAX_ISA="scalar"))
QP_FLAGS = [dict(quotetabs=q, istext=t, header=h) for q in (0, 1) for t in (0, 1) for h in (0, 1)]


def qp_agree(name, data, **flags):
    """Every quoted-printable path gives the reference's result."""
    expected = getattr(SCALAR, name)(data, **flags)
    for level, module in QP_LEVELS.items():
        assert getattr(module, name)(data, **flags) == expected, (level, name, data, flags)
    return expected


def test_qp_levels_are_described():
    assert SCALAR.__dispatch__["kernels"]["qp_encode"] == "scalar"
    assert QP_LEVELS["portable"].__dispatch__["kernels"]["qp_encode"] == "portable"
    for level in SIMD_LEVELS:
        kernel = LEVELS[level].__dispatch__["kernels"]["qp_encode"]
        # The x86 levels have block kernels of their own; the ARM64 levels run the
        # portable walks, whose scans are NEON there.
        assert kernel not in (("scalar", "portable") if level in CHAINS[0] else ("scalar",)), (level, kernel)


# Blocks are 16, 32 and 64 bytes and only run while two blocks remain; a line of
# plain text at every starting column puts the soft line break at every place of a
# block, and each special byte lands at every position after it.
QP_SPECIALS = [b"=", b" \n", b"\t\r\n", b"\n.\n", b"\r", b"\r\n", b"\n", b"_", b" ", b"\x00", b"\xff",
               b"a\n", b"\n\n", b".a", b"\x7f\x80"]


@needs_simd
@pytest.mark.parametrize("flags", QP_FLAGS, ids=lambda f: "q{quotetabs}t{istext}h{header}".format(**f))
def test_qp_encode_special_bytes_at_every_column(flags):
    for special in QP_SPECIALS:
        for column in range(0, 150, 1 if special in (b"=", b" \n", b"\r\n") else 7):
            data = b"x" * column + special + bytes(range(32, 127)) + special * 3 + b"y" * 130
            qp_agree("b2a_qp", data, **flags)


@needs_simd
@pytest.mark.parametrize("n", sorted({n + d for n in (16, 32, 64, 128, 192, 256) for d in (-2, -1, 0, 1, 2)}))
def test_qp_encode_lengths_around_blocks(n):
    for data in (b"a" * n, bytes((k * 151 + 7) & 0xFF for k in range(n)), (b"Ab. c=\t_ " * n)[:n]):
        for flags in QP_FLAGS:
            qp_agree("b2a_qp", data, **flags)


# Binary data: each byte is copied or encoded, so the soft line breaks fall inside
# the mixed groups; text: words, blanks and line ends of either kind.
QP_WORDS = st.sampled_from([b"a", b"word", b"x" * 70, b" ", b"\t", b".", b"=", b"_", b"\x00", b"\xe9", b"\r",
                            b"\n", b"\r\n", b" \n", b"\t\r\n", b"\n."])


@needs_simd
@settings(max_examples=300, deadline=None)
@given(st.one_of(st.binary(max_size=1500), st.lists(QP_WORDS, max_size=200).map(b"".join)),
       st.sampled_from(QP_FLAGS), st.integers(0, 63))
def test_qp_encode_agrees_at_every_alignment(data, flags, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    assert qp_agree("b2a_qp", view, **flags) == SCALAR.b2a_qp(data, **flags)


# Escapes that reach over a block's end, soft line breaks of both kinds, and the
# sequences that send a block to the reference rule ("==", "=4g", "=\r" alone, a
# final "=").
QP_PIECES = [b"=41", b"=e9", b"=Fa", b"=\n", b"=\r\n", b"==", b"=4g", b"=g4", b"=\r", b"=\rx", b"=", b"_",
             b"= ", b"a", b"\n", b"\r\n"]


@needs_simd
@pytest.mark.parametrize("header", [0, 1])
def test_qp_decode_pieces_at_every_position(header):
    for piece in QP_PIECES:
        for prefix in range(0, 70):
            for filler in (b"=3D" * 30, b"p" * 90):
                data = b"q" * prefix + piece + filler + piece + b"=20" * 40
                qp_agree("a2b_qp", data, header=header)
                qp_agree("a2b_qp", data[:prefix + len(piece) + 66], header=header)


@needs_simd
@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(st.sampled_from(QP_PIECES), st.binary(max_size=4)), max_size=300).map(b"".join),
       st.booleans(), st.integers(0, 63))
def test_qp_decode_agrees_at_every_alignment(data, header, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    qp_agree("a2b_qp", view, header=header)


@needs_simd
def test_qp_large_inputs():
    data = os.urandom(1 << 20)
    prose = b"The quick brown fox, jumps over the lazy dog. " * 30000
    for flags in QP_FLAGS:
        for source in (data, prose, prose.replace(b". ", b".\r\n")):
            encoded = qp_agree("b2a_qp", source, **flags)
            qp_agree("a2b_qp", encoded, header=flags["header"])
    qp_agree("a2b_qp", data)
