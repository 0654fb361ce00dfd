"""The choice of kernels, and every level's kernels against the reference cores.

Each level this build has and this processor runs has its own module object
(support.LEVELS); every test here compares a level's results and errors with the
reference module object's, on the same inputs."""
import os
import platform
import random
import warnings
import zlib

import pytest
from hypothesis import given, settings, strategies as st

import morlix
from support import FAST_LEVELS, LEVELS, REFERENCE, agree, crc_ccitt, load_morlix

HEX_DIGITS = b"0123456789abcdefABCDEF"
ENCODERS = ["b2a_hex", "hexlify"]
DECODERS = ["a2b_hex", "unhexlify"]

# Lengths around every block size the kernels use (16 and 32 bytes in, 32 and 64 out).
EDGE_LENGTHS = sorted({n + d for n in [0, 16, 32, 48, 64, 96, 128, 256] for d in (-1, 0, 1)} - {-1})

X86_CHAIN = ["reference", "portable", "ssse3", "avx2", "vpclmul256", "avx512"]
X86 = platform.machine() in ("x86_64", "AMD64")
JOBS = {"hex_encode", "hex_encode_grouped", "hex_decode", "base64_encode", "base64_decode", "qp_decode",
        "qp_encode_size", "qp_encode", "qp_encode_bound", "hqx_encode", "hqx_decode", "rle_encode", "rle_decode",
        "rle_rest_size", "crc_ccitt", "crc32",
        "base64url_encode", "base64url_decode", "base64_strict_decode",
        "base32_encode", "base32_decode", "ascii85_encode", "ascii85_decode", "ascii85_abbreviations", "z85_encode", "z85_decode",
        "base85_encode", "base85_decode",
        "strip_line_ends", "base64_encode_lines", "decode_lines", "uu_encode_lines", "uu_decode_lines"}


def cpuinfo_flags():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return None


def quiet_load(**env):
    """load_morlix, with the warnings it gives."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        module = load_morlix(**env)
    return module, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


# ------------------------------------------------------------------- choice


def test_description_of_the_choice():
    info = morlix.__dispatch__
    assert set(info) == {"cpu", "isa", "levels", "forced_scalar", "max_isa", "kernels"}
    assert set(info["kernels"]) == JOBS
    assert info["levels"][:2] == ("reference", "portable") and info["isa"] in info["levels"]
    forced = os.environ.get("MORLIX_FORCE_SCALAR", "") == "1"
    assert info["forced_scalar"] is forced
    if forced:
        assert info["isa"] == "reference"


def test_reference_level_is_the_reference_everywhere():
    kernels = REFERENCE.__dispatch__["kernels"]
    assert {job: name for job, name in kernels.items() if job != "crc32"} == {
        job: "reference" for job in JOBS - {"crc32"}}
    portable = LEVELS["portable"].__dispatch__["kernels"]
    # Hex, Base64 encoding and Base85 have no portable fast path, nor has the
    # quoted-printable size bound (a loop the compiler vectorizes) or the decoder of
    # lines (its moves are as wide as the level it is compiled for); every other core has.
    assert {job for job, name in portable.items() if name == "reference"} == {
        "hex_encode", "hex_encode_grouped", "hex_decode", "base64_encode", "qp_encode_bound",
        "base64url_encode", "base64_encode_lines",
        "ascii85_encode", "ascii85_decode", "ascii85_abbreviations", "z85_encode", "z85_decode",
        "base85_encode", "base85_decode", "decode_lines"}


@pytest.mark.skipif(not X86 or cpuinfo_flags() is None, reason="compares with the kernel's x86 flags")
def test_detected_features_match_the_kernel():
    flags = cpuinfo_flags()
    found = set(REFERENCE.__dispatch__["cpu"])
    for feature in ["ssse3", "pclmulqdq", "avx2", "vpclmulqdq", "avx512f", "avx512bw", "avx512vbmi", "avx512_vbmi2"]:
        found_name = feature.replace("_", "")
        assert (found_name in found) == (feature in flags), feature
    levels = load_morlix().__dispatch__["levels"]
    if levels == ("reference", "portable"):
        pytest.skip("a portable build")
    avx2 = {"ssse3", "avx2", "pclmulqdq"} <= flags
    expected = ["reference", "portable"] + ["ssse3"] * ("ssse3" in flags) + ["avx2"] * avx2
    if avx2 and "vpclmulqdq" in flags:
        expected.append("vpclmul256")
        if {"avx512f", "avx512bw", "avx512vbmi", "avx512_vbmi2"} <= flags:
            expected.append("avx512")
    assert list(levels) == expected
    assert load_morlix().__dispatch__["isa"] == expected[-1]


@pytest.mark.parametrize(
    "env, isa",
    [
        ({"MORLIX_FORCE_SCALAR": "1"}, "reference"),
        ({"MORLIX_FORCE_SCALAR": "1", "MORLIX_MAX_ISA": "avx2" if X86 else "neon"}, "reference"),
        ({"MORLIX_MAX_ISA": "reference"}, "reference"),
        ({"MORLIX_MAX_ISA": "portable"}, "portable"),
        ({"MORLIX_FORCE_SCALAR": "0"}, None),
        ({"MORLIX_FORCE_SCALAR": ""}, None),
        ({"MORLIX_MAX_ISA": ""}, None),
    ],
)
def test_environment_variables(env, isa):
    best = load_morlix().__dispatch__["isa"]
    module, caught = quiet_load(**env)
    info = module.__dispatch__
    assert caught == []
    assert info["isa"] == (best if isa is None else isa)
    assert info["forced_scalar"] is (env.get("MORLIX_FORCE_SCALAR") == "1")
    assert info["max_isa"] == (env.get("MORLIX_MAX_ISA") or None)


@pytest.mark.parametrize(
    "variable, value",
    [("MORLIX_FORCE_SCALAR", "yes"), ("MORLIX_FORCE_SCALAR", "2"), ("MORLIX_FORCE_SCALAR", " 1"),
     ("MORLIX_MAX_ISA", "sse9"), ("MORLIX_MAX_ISA", "scalar"), ("MORLIX_MAX_ISA", "AVX2"),
     ("MORLIX_MAX_ISA", "neon" if X86 else "avx2"), ("MORLIX_MAX_ISA", "caf\u00e9")],
)
def test_unknown_values_are_refused_with_a_warning(variable, value):
    # Refused loudly and then ignored: the module chooses as if the variable were unset.
    best = load_morlix().__dispatch__
    module, caught = quiet_load(**{variable: value})
    assert len(caught) == 1
    assert caught[0].startswith(f"{variable}={value!r} is ignored: the accepted values are ")
    accepted = caught[0].split("are ", 1)[1].split(", ")
    if variable == "MORLIX_FORCE_SCALAR":
        assert accepted == ["0", "1"]
    else:
        # This architecture's whole chain, whether or not the build or processor has each level.
        assert accepted == X86_CHAIN if X86 else accepted[:2] == ["reference", "portable"]
    info = module.__dispatch__
    assert (info["isa"], info["forced_scalar"], info["max_isa"]) == (best["isa"], False, None)


def test_warning_as_error_fails_the_import():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="MORLIX_MAX_ISA='sse9'"):
            load_morlix(MORLIX_MAX_ISA="sse9")


def test_a_cap_never_raises_the_level():
    best = load_morlix().__dispatch__["isa"]
    chain = X86_CHAIN if X86 else list(morlix.__dispatch__["levels"])
    for cap in chain:
        chosen = load_morlix(MORLIX_MAX_ISA=cap).__dispatch__["isa"]
        assert chain.index(chosen) == min(chain.index(cap), chain.index(best))


def test_module_objects_keep_their_own_choice():
    # A later exec with other settings leaves the earlier module objects as they were.
    for name, level in LEVELS.items():
        assert level.__dispatch__["isa"] == name
        assert level.b2a_hex(b"\x01\xfe") == b"01fe"


# ------------------------------------------------------------------ encoding


@pytest.mark.parametrize("n", EDGE_LENGTHS)
def test_encode_edge_lengths(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    for name in ENCODERS:
        assert agree(name, data) == data.hex().encode()
        # Widths 1-8 have block kernels; wider groups are written run by run.
        for group in [*range(1, 10), 15, 16, 17, 33]:
            for sep, signed in [(":", group), (b" ", -group)]:
                assert agree(name, data, sep, signed) == data.hex(sep, signed).encode()


@given(st.binary(max_size=300), st.integers(0, 31))
def test_encode_at_every_alignment(data, offset):
    # A view into a larger buffer starts at any address.
    backing = bytearray(offset) + data
    view = memoryview(backing)[offset:]
    assert agree("b2a_hex", view) == data.hex().encode()


separators = st.sampled_from([":", " ", b"_", b"\x00", b"\xff", "\u00e9", "\u0100", "::", b"", 7])


@given(st.binary(max_size=200), separators, st.integers(-40, 40) | st.sampled_from([2**31 - 1, -2**31]))
def test_encode_grouped(data, sep, group):
    for name in ENCODERS:
        agree(name, data, sep, group)


def test_encode_large_input():
    data = os.urandom((1 << 20) + 13)
    assert agree("b2a_hex", data) == data.hex().encode()
    assert agree("hexlify", data, ":") == data.hex(":").encode()
    assert agree("b2a_hex", data, b" ", -4) == data.hex(" ", -4).encode()


# ------------------------------------------------------------------ decoding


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


@given(st.lists(st.one_of(clean_runs, dirty_bytes), max_size=8), st.integers(0, 31))
def test_decode_clean_and_dirty_stretches(pieces, offset):
    text = b"".join(pieces)
    view = memoryview(bytearray(offset) + text)[offset:]
    result = agree("a2b_hex", view)
    if text.isascii():
        assert agree("unhexlify", text.decode()) == result
    if isinstance(result, bytes):
        assert morlix.b2a_hex(result) == text.lower()


@settings(max_examples=50)
@given(st.binary(min_size=1, max_size=4096))
def test_decode_of_encoded_random_data(data):
    for level in LEVELS.values():
        text = level.b2a_hex(data)
        assert level.a2b_hex(text) == level.unhexlify(text.upper()) == data


def test_decode_large_input():
    data = os.urandom((1 << 20) + 3)
    text = bytearray(data.hex().encode())
    assert agree("a2b_hex", text) == data
    for position in [0, len(text) // 2 + 1, len(text) - 1]:
        dirty = bytearray(text)
        dirty[position] = ord("g")
        assert agree("a2b_hex", dirty) == ("Error", "Non-hexadecimal digit found")


# ------------------------------------------------------------------ checksums

CHECKSUMS = ["crc_hqx", "crc32"]
# Start values of every class: zero, all ones, ordinary values, and values beyond the
# register, which the bindings cut to its width (negative ones in two's complement).
CHECKSUM_STARTS = {
    "crc_hqx": [0, 0xFFFF, 0x1D0F, 0x8000, 1, 0x1_2345, 2**32 + 0xBEEF, -1, -0x7FFF],
    "crc32": [0, 0xFFFFFFFF, 0x1234ABCD, 0x80000000, 1, 2**32 + 5, 2**40 + 0x77, -1, -2**31],
}
# The kernel of each checksum at the levels that fold with carry-less multiplication.
FOLDING = {"avx2": "pclmul", "vpclmul256": "vpclmul256", "avx512": "vpclmul512"}
# On ARM64 both fold with PMULL, and with EOR3 where SHA3 is present.
ARM_FOLDING = {"neon_pmull": "pmull", "neon_sha3": "pmull_eor3"}


def checksum(name, data, start):
    """The checksum by a model: the table loop in Python for CRC-CCITT, zlib for CRC-32."""
    return crc_ccitt(data, start) if name == "crc_hqx" else zlib.crc32(data, start & 0xFFFFFFFF)


def test_checksum_kernels_of_each_level():
    library = REFERENCE.__dispatch__["kernels"]["crc32"]
    assert library in ("libdeflate", "zlib")
    for level, module in LEVELS.items():
        kernels = module.__dispatch__["kernels"]
        table = "reference" if level == "reference" else "portable"
        if level in ARM_FOLDING:
            assert (kernels["crc_ccitt"], kernels["crc32"]) == (ARM_FOLDING[level], ARM_FOLDING[level])
            continue
        assert (kernels["crc_ccitt"], kernels["crc32"]) == (FOLDING.get(level, table), FOLDING.get(level, library))


BACKING = bytes((i * 167 + 13 ^ i >> 7) & 0xFF for i in range(1024 + 64))


@pytest.mark.parametrize("name", CHECKSUMS)
@pytest.mark.parametrize("offset", range(64))
def test_checksums_of_every_length_at_every_alignment(name, offset):
    # Lengths 0 to 1024 from an address of each remainder modulo 64, each length with
    # a start value of another class: the table path, every partial last block, every
    # count of blocks and strides, and the stepping to an aligned first stride.
    view = memoryview(BACKING)[offset:]
    starts = CHECKSUM_STARTS[name]
    cases = [(view[:n], starts[n % len(starts)]) for n in range(1025)]
    reference = getattr(REFERENCE, name)
    expected = [reference(data, start) for data, start in cases]
    for n in (0, 1, 15, 16, 17, 1024):
        assert expected[n] == checksum(name, bytes(cases[n][0]), cases[n][1]), n
    for level in FAST_LEVELS:
        function = getattr(LEVELS[level], name)
        wrong = [n for n, (data, start) in enumerate(cases) if function(data, start) != expected[n]]
        assert wrong == [], (level, wrong[:10])


# Around the strides of each width (64, 128 and 256 bytes), the size from which the
# strides are aligned (eight of them) and a few strides more.
CRC_LENGTHS = sorted({n + d for n in [1024, 1040, 1536, 2048, 4096, 8192] for d in (-17, -16, -1, 0, 1, 15, 16, 64)})


@pytest.mark.parametrize("name", CHECKSUMS)
@pytest.mark.parametrize("n", CRC_LENGTHS)
def test_checksums_edge_lengths(name, n):
    data = bytes((i * 167 + 13) & 0xFF for i in range(n))
    for offset in (0, 1, 15, 16, 48, 63):
        view = memoryview(bytearray(offset) + data)[offset:]
        for start in CHECKSUM_STARTS[name][::2]:
            assert agree(name, view, start) == checksum(name, data, start), (offset, start)
    # A register of all ones meeting bytes of all ones, and zeros that leave only the start.
    assert agree(name, b"\xff" * n, -1) == checksum(name, b"\xff" * n, -1)
    assert agree(name, bytes(n), 0x8001) == checksum(name, bytes(n), 0x8001)


@pytest.mark.parametrize("name", CHECKSUMS)
@given(data=st.binary(max_size=3000), start=st.integers(-2**32, 2**33), offset=st.integers(0, 63),
       cut=st.integers(0, 3000))
def test_checksums_any_start_alignment_and_split(name, data, start, offset, cut):
    view = memoryview(bytearray(offset) + data)[offset:]
    expected = checksum(name, data, start)
    assert agree(name, view, start) == expected
    cut = min(cut, len(data))
    for level in LEVELS.values():
        function = getattr(level, name)
        assert function(view[cut:], function(view[:cut], start)) == expected


@pytest.mark.parametrize("name", CHECKSUMS)
@settings(max_examples=30)
@given(n=st.integers(3000, 300_000), offset=st.integers(0, 63), start=st.sampled_from(range(9)))
def test_checksums_of_longer_inputs(name, n, offset, start):
    data = os.urandom(n)
    view = memoryview(bytearray(offset) + data)[offset:]
    start = CHECKSUM_STARTS[name][start]
    assert agree(name, view, start) == getattr(REFERENCE, name)(data, start)


@pytest.mark.parametrize("name", CHECKSUMS)
def test_checksums_of_a_large_input(name):
    data = os.urandom((1 << 20) + 77)
    function = getattr(morlix, name)
    for start in CHECKSUM_STARTS[name][:4]:
        expected = checksum(name, data, start)
        assert agree(name, data, start) == expected
        # Pieces of every size class in a row, each start taken from the last result.
        crc, position = start, 0
        for size in [1, 7, 16, 255, 256, 129, 4096, 100_000]:
            crc = function(data[position:position + size], crc)
            position += size
        assert function(data[position:], crc) == expected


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


@pytest.mark.parametrize("n", B64_EDGES)
def test_base64_encode_edge_lengths(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    expected = agree("b2a_base64", data)
    assert expected == REFERENCE.b2a_base64(data) and len(expected) == (n + 2) // 3 * 4 + 1
    for level in FAST_LEVELS:
        assert LEVELS[level].b2a_base64(data, newline=False) == expected[:-1]


@given(st.binary(max_size=400), st.integers(0, 63))
def test_base64_encode_at_every_alignment(data, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    expected = agree("b2a_base64", view)
    assert REFERENCE.a2b_base64(expected) == data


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


@given(st.lists(st.one_of(b64_runs, b64_dirt), max_size=10), st.integers(0, 63))
def test_base64_decode_clean_and_dirty_stretches(pieces, offset):
    text = b"".join(pieces)
    view = memoryview(bytearray(offset) + text)[offset:]
    result = agree("a2b_base64", view)
    if text.isascii():
        assert agree("a2b_base64", text.decode()) == result


@given(st.binary(max_size=2000), st.sampled_from([0, 4, 60, 64, 76, 77]), st.sampled_from([b"\n", b"\r\n"]))
def test_base64_decode_of_wrapped_lines(data, width, eol):
    text = REFERENCE.b2a_base64(data, newline=False)
    if width:
        text = eol.join(text[k:k + width] for k in range(0, len(text), width)) + eol
    for level in LEVELS.values():
        assert level.a2b_base64(text) == data


def test_base64_large_input():
    data = os.urandom((1 << 20) + 2)
    line = REFERENCE.b2a_base64(data)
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


@pytest.mark.parametrize("run", B64_SKIPPED_RUNS)
def test_base64_decode_skipped_runs_at_every_offset(run):
    # Lines, then a run of skipped bytes at every offset of a block and of a group,
    # then more lines: the characters on both sides of the run join up.
    head = b64_lines(6000, 76, [b"\n"])
    for at in range(0, 140):
        text = head + b64_random(at, seed=3) + run + b64_lines(300 + at % 5, 64, [b"\r\n"], seed=9)
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"==")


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


@pytest.mark.parametrize("clean", [4096, 4096 + 63, 4096 + 64, 4096 + 65, 20000])
def test_base64_decode_lines_around_a_long_clean_stretch(clean):
    # Lines, a stretch without line ends long enough to leave the loop for lines and
    # come back, then lines again, at every alignment of the stretch.
    for shift in range(0, 70, 3):
        text = (b64_lines(6000 + shift, 76, [b"\r\n"]) + b64_random(clean, seed=2)
                + b"\n" + b64_lines(6000, 64, [b"\n"], seed=4))
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"=")


@given(st.lists(st.tuples(st.integers(1, 200), st.sampled_from(B64_SKIPPED_RUNS + [b"="])), max_size=40),
       st.integers(0, 63))
def test_base64_decode_lines_and_runs(pieces, offset):
    text = b"".join(b64_random(n, seed=n) + run for n, run in pieces)
    agree("a2b_base64", memoryview(bytearray(offset) + text)[offset:])


@pytest.mark.parametrize("eol", [b"\n", b"\r\n", b"\r", b" \n", b"\x80"])
def test_base64_decode_lines_of_each_width(eol):
    # Lines of one width and one line end, each width from 4 to 200 (most of them
    # not a multiple of 4, so that groups span line ends), ending at every place of
    # a group.
    for width in range(4, 201):
        for n in (5000, 5001, 5002, 5003):
            agree("a2b_base64", b64_lines(n + width, width, [eol], seed=width))


def b64_disrupted(width, eol, change, at, n=6000):
    """n characters in lines of `width` ended by `eol`, with `change` made at byte
    `at` of a line well inside (from the one after byte 4000): long enough for the
    loop for lines to be running when it meets the change."""
    text = b64_lines(n, width, [eol], seed=width)
    start = (4000 // (width + len(eol))) * (width + len(eol)) + at
    if change == "short line":  # a character missing
        return text[:start] + text[start + 1:]
    if change == "long line":  # a character more
        return text[:start] + b"Q" + text[start:]
    if change == "changed line end":  # every line end from this line's on
        tail = text[start:]
        other = b"\n" if eol != b"\n" else b"\r\n"
        return text[:start] + tail.replace(eol, other)
    if change == "replaced":  # one character becomes "="
        return text[:start] + b"=" + text[start + 1:]
    if change == "overwritten":  # one byte becomes a character: at a line end, two lines join
        return text[:start] + b"Q" + text[start + 1:]
    return text[:start] + change + text[start:]


B64_CHANGES = ["short line", "long line", "changed line end", "replaced", "overwritten", b"=", b"==", b"*", b"\x80",
               b"\n", b"\r\n", b"\r", b"=\n", b"   "]


@pytest.mark.parametrize("width, eol", [(76, b"\n"), (76, b"\r\n"), (64, b"\n"), (64, b"\r\n"),
                                         (60, b"\n"), (77, b"\r\n"), (128, b"\n"), (18, b"\n")])
@pytest.mark.parametrize("change", B64_CHANGES, ids=repr)
def test_base64_decode_lines_changing_shape(width, eol, change):
    # Lines of one shape broken at every place of a line (its line end included) by
    # a character too few or too many, a new line end, "=", garbage or another
    # line end, then more lines: decoding goes on where the shape changes and picks
    # the lines up again after it.
    for at in range(0, width + len(eol)):
        text = b64_disrupted(width, eol, change, at)
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"=")


# Under emulation every fifth place of a stretch: 5 is prime to both line lengths
# with their ends (77, 78), so every place within a line is still taken in some line.
EMULATED_STEP = 5 if os.environ.get("MORLIX_EMULATED") else 1


@pytest.mark.parametrize("eol", [b"\n", b"\r\n"])
@pytest.mark.parametrize("change", ["short line", "long line", "changed line end", "replaced", "overwritten", b"*",
                                    b"\n"],
                         ids=repr)
def test_base64_decode_mail_lines_changing_anywhere_in_sixteen(eol, change):
    # Lines of 76 characters go sixteen at a time (the fewest that hold whole
    # vectors of 64): the change at every byte of sixteen lines in a row, so at every
    # place of such a stretch, with stretches enough after it to be taken whole again.
    for at in range(0, 16 * (76 + len(eol)), EMULATED_STEP):
        text = b64_disrupted(76, eol, change, at, n=12000)
        agree("a2b_base64", text)
        agree("a2b_base64", text + b"=")


@pytest.mark.parametrize("eol", [b"\n", b"\r\n"])
def test_base64_decode_lines_cut_short_of_more_lines(eol):
    # Lines in memory that goes on with more lines past the end of the input, cut at
    # every byte of two stretches of sixteen lines: nothing past the end is taken.
    text = memoryview(b64_lines(12000, 76, [eol]))
    for cut in range(4000, 4000 + 32 * (76 + len(eol)), EMULATED_STEP):
        agree("a2b_base64", text[:cut])


# ------------------------------------------------------------------- BinHex

HQX_CHARS = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"
# Runs and markers of every kind, and stretches long enough for the word-at-a-time
# and 64-byte block paths.
RLE_PIECES = st.one_of(
    st.sampled_from([b"\x90", b"\x90\x00", b"\x90\x01", b"\x90\x04", b"\x90\xff", b"\x00"]),
    st.tuples(st.binary(min_size=1, max_size=1), st.integers(1, 300)).map(lambda p: p[0] * p[1]),
    st.binary(max_size=90),
)


@settings(max_examples=300, deadline=None)
@given(st.lists(RLE_PIECES, max_size=40).map(b"".join))
def test_run_length_layer(data):
    coded = agree("rlecode_hqx", data)
    assert agree("rledecode_hqx", coded) == data
    agree("rledecode_hqx", data)


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=600), st.lists(st.sampled_from([b"\n", b"\r", b":", b"!", b"\x00", b"7"]), max_size=3),
       st.integers(0, 800))
def test_six_bit_layer(data, extras, at):
    text = agree("b2a_hqx", data)
    assert agree("a2b_hqx", text + b":") == (data, 1)
    agree("a2b_hqx", text)
    # A line end, a ":", or a byte outside the alphabet somewhere in the text.
    for extra in extras:
        agree("a2b_hqx", text[:at] + extra + text[at:])
    agree("a2b_hqx", bytes(HQX_CHARS[b % 64] for b in data))


# ------------------------------------------------------------------- quoted-printable

QP_FLAGS = [dict(quotetabs=q, istext=t, header=h) for q in (0, 1) for t in (0, 1) for h in (0, 1)]


def test_qp_levels_are_described():
    assert REFERENCE.__dispatch__["kernels"]["qp_encode"] == "reference"
    assert LEVELS["portable"].__dispatch__["kernels"]["qp_encode"] == "portable"
    for level in FAST_LEVELS[1:]:
        # Every vector level, x86-64 and ARM64 alike, decodes in blocks of its own.
        assert LEVELS[level].__dispatch__["kernels"]["qp_decode"] not in ("reference", "portable"), level
        # ... and encodes in blocks of its own.
        kernel = LEVELS[level].__dispatch__["kernels"]["qp_encode"]
        assert kernel not in ("reference", "portable"), (level, kernel)


# The encoder's blocks are 64 bytes and only run while two blocks remain; a line of
# plain text at every starting column puts the soft line break at every place of a
# block, and each special byte lands at every position after it.
QP_SPECIALS = [b"=", b" \n", b"\t\r\n", b"\n.\n", b"\r", b"\r\n", b"\n", b"_", b" ", b"\x00", b"\xff",
               b"a\n", b"\n\n", b".a", b"\x7f\x80"]


@pytest.mark.parametrize("flags", QP_FLAGS, ids=lambda f: "q{quotetabs}t{istext}h{header}".format(**f))
def test_qp_encode_special_bytes_at_every_column(flags):
    for special in QP_SPECIALS:
        for column in range(0, 150, 1 if special in (b"=", b" \n", b"\r\n") else 7):
            data = b"x" * column + special + bytes(range(32, 127)) + special * 3 + b"y" * 130
            agree("b2a_qp", data, **flags)


@pytest.mark.parametrize("n", sorted({n + d for n in (16, 32, 64, 128, 192, 256) for d in (-2, -1, 0, 1, 2)}))
def test_qp_encode_lengths_around_blocks(n):
    for data in (b"a" * n, bytes((k * 151 + 7) & 0xFF for k in range(n)), (b"Ab. c=\t_ " * n)[:n]):
        for flags in QP_FLAGS:
            agree("b2a_qp", data, **flags)


# Inputs whose encoding comes closest to the room the result is allocated with
# before the walk: every byte escaped, a blank rewritten before every line end,
# LFs written as CR LF, dots that start lines, the widest last byte. Each is long
# enough for the block kernels, so every level writes it into that room.
QP_WIDEST = [b"\xff" * 700, b"\t\n" * 400, b"a\r\n" + b" \n" * 400, b"a\r\n" + b"\n" * 700, b".\n" * 400,
             b"\t\r\n" * 300, b"= " * 400 + b" ", b"_ " * 400 + b"\t", bytes(range(256)) * 3]


@pytest.mark.parametrize("flags", QP_FLAGS, ids=lambda f: "q{quotetabs}t{istext}h{header}".format(**f))
def test_qp_encode_widest_inputs_fit(flags):
    for data in QP_WIDEST:
        encoded = agree("b2a_qp", data, **flags)
        assert isinstance(encoded, bytes), (data[:8], encoded)
        if not flags["istext"]:
            assert REFERENCE.a2b_qp(encoded, header=flags["header"]) == data


# Binary data: each byte is copied or encoded, so the soft line breaks fall inside
# the mixed groups; text: words, blanks and line ends of either kind.
QP_WORDS = st.sampled_from([b"a", b"word", b"x" * 70, b" ", b"\t", b".", b"=", b"_", b"\x00", b"\xe9", b"\r",
                            b"\n", b"\r\n", b" \n", b"\t\r\n", b"\n."])


@settings(max_examples=300, deadline=None)
@given(st.one_of(st.binary(max_size=1500), st.lists(QP_WORDS, max_size=200).map(b"".join)),
       st.sampled_from(QP_FLAGS), st.integers(0, 63))
def test_qp_encode_agrees_at_every_alignment(data, flags, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    assert agree("b2a_qp", view, **flags) == REFERENCE.b2a_qp(data, **flags)


# Escapes that reach over a block's end, soft line breaks of both kinds, and the
# sequences that send a block to the reference rule ("==", "=4g", "=\r" alone, a
# final "=").
QP_PIECES = [b"=41", b"=e9", b"=Fa", b"=\n", b"=\r\n", b"==", b"=4g", b"=g4", b"=\r", b"=\rx", b"=", b"_",
             b"= ", b"a", b"\n", b"\r\n"]


@pytest.mark.parametrize("header", [0, 1])
def test_qp_decode_pieces_at_every_position(header):
    for piece in QP_PIECES:
        for prefix in range(0, 70):
            for filler in (b"=3D" * 30, b"p" * 90):
                data = b"q" * prefix + piece + filler + piece + b"=20" * 40
                agree("a2b_qp", data, header=header)
                agree("a2b_qp", data[:prefix + len(piece) + 66], header=header)


@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(st.sampled_from(QP_PIECES), st.binary(max_size=4)), max_size=300).map(b"".join),
       st.booleans(), st.integers(0, 63))
def test_qp_decode_agrees_at_every_alignment(data, header, offset):
    view = memoryview(bytearray(offset) + data)[offset:]
    agree("a2b_qp", view, header=header)


def test_qp_large_inputs():
    data = os.urandom(1 << 20)
    prose = b"The quick brown fox, jumps over the lazy dog. " * 30000
    for flags in QP_FLAGS:
        for source in (data, prose, prose.replace(b". ", b".\r\n")):
            encoded = agree("b2a_qp", source, **flags)
            agree("a2b_qp", encoded, header=flags["header"])
    agree("a2b_qp", data)
