"""Ascii85, Z85 and Base85 (RFC 1924's alphabet): b2a_ascii85, a2b_ascii85, b2a_z85,
a2b_z85, b2a_base85 and a2b_base85, at every level."""
import os
import random

import pytest
from hypothesis import given, strategies as st

import morlix
from support import LEVELS, agree

Z85 = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#"
BASE85 = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~"
WHITE = b" \t\n\r\f\x00"
EMULATED = bool(os.environ.get("MORLIX_EMULATED"))


def digits(value, count=5):
    return [value // 85 ** (4 - k) % 85 for k in range(count)]


def model_ascii85(data, fold_spaces=False):
    """One line, no frame: each group of four bytes as five digits from "!", or
    "z"/"y"; a last group of n bytes, zero-filled, as its first n + 1 digits."""
    out = bytearray()
    for k in range(0, len(data), 4):
        chunk = data[k:k + 4]
        if chunk == bytes(4):
            out += b"z"
        elif fold_spaces and chunk == b"    ":
            out += b"y"
        else:
            value = int.from_bytes(chunk + bytes(4 - len(chunk)), "big")
            out += bytes(33 + d for d in digits(value)[:len(chunk) + 1])
    return bytes(out)


def model_z85(data):
    return b"".join(bytes(Z85[d] for d in digits(int.from_bytes(data[k:k + 4], "big")))
                    for k in range(0, len(data), 4))


# ------------------------------------------------------------------- Z85


def test_z85_reference_vector():
    # The example of ZeroMQ's RFC 32.
    data = bytes([0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B])
    for level in LEVELS.values():
        assert level.b2a_z85(data) == b"HelloWorld"
        assert level.a2b_z85("HelloWorld") == data
        assert level.a2b_z85(b"") == level.b2a_z85(b"") == b""


@given(st.binary(max_size=200).map(lambda b: b[:len(b) // 4 * 4]))
def test_z85_matches_the_model_and_decodes_back(data):
    encoded = morlix.b2a_z85(data)
    assert encoded == model_z85(data)
    assert morlix.a2b_z85(encoded) == data


@pytest.mark.parametrize(
    "function, data, message",
    [
        ("b2a_z85", b"abc", "The length of data for Z85 (3) is not a multiple of 4"),
        ("b2a_z85", b"abcde", "The length of data for Z85 (5) is not a multiple of 4"),
        ("a2b_z85", b"Hello", None),
        ("a2b_z85", b"HelloWorl", "The length of Z85 data (9) is not a multiple of 5"),
        ("a2b_z85", b"Hello World", "The length of Z85 data (11) is not a multiple of 5"),
        ("a2b_z85", b"HelloWor d", "Non-base85 character at position 8"),
        ("a2b_z85", b"Hello\"orld", "Non-base85 character at position 5"),
        ("a2b_z85", b"Hello\x80orld", "Non-base85 character at position 5"),
        ("a2b_z85", b"Hell~World", "Non-base85 character at position 4"),
        # "%nSc0" is 2**32 - 1; one more overflows, and so does "#####"
        ("a2b_z85", b"%nSc0", None),
        ("a2b_z85", b"Hello%nSc1", "Base85 group at position 5 is worth more than 2**32 - 1"),
        ("a2b_z85", b"#####", "Base85 group at position 0 is worth more than 2**32 - 1"),
    ],
)
def test_z85_errors(function, data, message):
    got = agree(function, data)
    if message is None:
        assert isinstance(got, bytes)
    else:
        assert got == ("Error", message)


# ---------------------------------------------------------------- Base85


def model_base85(data, pad=False):
    """Each group of four bytes as five digits; a last group of n bytes, zero-filled,
    as its first n + 1 digits, or all five with pad."""
    out = bytearray()
    for k in range(0, len(data), 4):
        chunk = data[k:k + 4]
        value = int.from_bytes(chunk + bytes(4 - len(chunk)), "big")
        out += bytes(BASE85[d] for d in digits(value)[:5 if pad else len(chunk) + 1])
    return bytes(out)


@pytest.mark.parametrize(
    "data, pad, expected",
    [
        (b"", False, b""),
        (b"", True, b""),
        (bytes(4), False, b"00000"),
        (b"\xff\xff\xff\xff", False, b"|NsC0"),
        (b"\x00", False, b"00"),
        (b"\x00", True, b"00000"),
        (b"\xff", False, b"{{"),
        (b"\xff\xff\xff", False, b"|Ns9"),
        (b"\xff\xff\xff", True, b"|Ns90"),
        (b"ABCD", False, b"K|(`B"),
        (b"abcde", False, b"VPa!sWd"),
        (b"abcde", True, b"VPa!sWdHyG"),
    ],
)
def test_base85_encoding(data, pad, expected):
    assert agree("b2a_base85", data, pad=pad) == expected
    # The padded form decodes to the data and its zero fill.
    assert agree("a2b_base85", expected) == data + bytes(-len(data) % 4 if pad else 0)


@given(st.binary(max_size=200), st.booleans())
def test_base85_matches_the_model_and_decodes_back(data, pad):
    encoded = morlix.b2a_base85(data, pad=pad)
    assert encoded == model_base85(data, pad)
    assert morlix.a2b_base85(encoded) == data + bytes(-len(data) % 4 if pad else 0)
    # Z85 is the same arithmetic in another alphabet.
    whole = data[:len(data) // 4 * 4]
    assert morlix.b2a_base85(whole) == morlix.b2a_z85(whole).translate(bytes.maketrans(Z85, BASE85))


@given(st.binary(min_size=2, max_size=4))
def test_base85_last_group_of_any_digits(text):
    # Any two to four digits decode, filled with the largest digit, unless that pushes
    # the group past 2**32 - 1.
    text = bytes(BASE85[c % 85] for c in text)
    filled = sum(BASE85.index(c) * 85 ** (4 - k) for k, c in enumerate(text)) + 85 ** (5 - len(text)) - 1
    if filled > 2**32 - 1:
        assert agree("a2b_base85", text) == ("Error", "Base85 group at position 0 is worth more than 2**32 - 1")
    else:
        assert agree("a2b_base85", text) == filled.to_bytes(4, "big")[:len(text) - 1]


@pytest.mark.parametrize(
    "text, message",
    [
        (b"K|(`B", None),
        (b"", None),
        (b"K|(`B\n", "Non-base85 character at position 5"),
        (b"K|(`BVPa\"s", "Non-base85 character at position 8"),
        (b"K|( B", "Non-base85 character at position 3"),
        (b"K|(`B\x80", "Non-base85 character at position 5"),
        # the characters that Z85 and Ascii85 have and this alphabet has not
        (b"K|(`.", "Non-base85 character at position 4"),
        (b"K|(`:", "Non-base85 character at position 4"),
        (b"K|(`'", "Non-base85 character at position 4"),
        (b"K|(`,", "Non-base85 character at position 4"),
        (b"K|(`[", "Non-base85 character at position 4"),
        (b"K|(`]", "Non-base85 character at position 4"),
        (b"K|(`/", "Non-base85 character at position 4"),
        (b"K|(`\\", "Non-base85 character at position 4"),
        (b"K|(`\"", "Non-base85 character at position 4"),
        # "|NsC0" is 2**32 - 1; one more overflows, and so does "~~~~~"
        (b"|NsC0", None),
        (b"K|(`B|NsC1", "Base85 group at position 5 is worth more than 2**32 - 1"),
        (b"~~~~~K|(`B", "Base85 group at position 0 is worth more than 2**32 - 1"),
        # a last group: filled with "~", it may overflow; one digit is no group
        (b"|NsB", None),
        (b"K|(`B|NsC", "Base85 group at position 5 is worth more than 2**32 - 1"),
        (b"K|(`B}", "Base85 data ends in a group of one character, at position 5"),
        (b"0", "Base85 data ends in a group of one character, at position 0"),
        # the first fault from the left, whichever kind
        (b"~~~~~K|(`\n", "Base85 group at position 0 is worth more than 2**32 - 1"),
        (b"~~~\n~", "Non-base85 character at position 3"),
    ],
)
def test_base85_errors(text, message):
    got = agree("a2b_base85", text)
    if message is None:
        assert isinstance(got, bytes)
    else:
        assert got == ("Error", message)
    if text.isascii():
        assert agree("a2b_base85", text.decode()) == got


# ---------------------------------------------------------------- Ascii85


@pytest.mark.parametrize(
    "data, kwargs, expected",
    [
        # The examples of the format's descriptions.
        (b"Man is distinguished", {}, b"9jqo^BlbD-BleB1DJ+*+F(f,q"),
        (b"sure.", {}, b"F*2M7/c"),
        (b"Man is distinguished", {"adobe": True}, b"<~9jqo^BlbD-BleB1DJ+*+F(f,q~>"),
        (b"", {}, b""),
        (b"", {"adobe": True}, b"<~~>"),
        (b"\xff\xff\xff\xff", {}, b"s8W-!"),
        # "z" only for a whole group of zeros, "y" for four spaces only when asked
        (bytes(4), {}, b"z"),
        (bytes(8), {}, b"zz"),
        (bytes(3), {}, b"!!!!"),
        (bytes(5), {}, b"z!!"),
        (b"    ", {}, b"+<VdL"),
        (b"    ", {"fold_spaces": True}, b"y"),
        (b"     " + bytes(4), {"fold_spaces": True}, b"y+92BA!!"),
        (b"   ", {"fold_spaces": True}, b"+<Vd"),
        # Lines of `wrap` characters; the frame's ends are never split.
        (b"Man is distinguished", {"wrap": 10}, b"9jqo^BlbD-\nBleB1DJ+*+\nF(f,q"),
        (b"Man is distinguished", {"wrap": 25}, b"9jqo^BlbD-BleB1DJ+*+F(f,q"),
        (b"Man is distinguished", {"wrap": 10, "adobe": True}, b"<~9jqo^Blb\nD-BleB1DJ+\n*+F(f,q~>"),
        (b"Man is distinguished", {"wrap": 28, "adobe": True}, b"<~9jqo^BlbD-BleB1DJ+*+F(f,q\n~>"),
        (b"Man is distinguished", {"wrap": 27, "adobe": True}, b"<~9jqo^BlbD-BleB1DJ+*+F(f,q\n~>"),
        (b"Man is distinguished", {"wrap": 29, "adobe": True}, b"<~9jqo^BlbD-BleB1DJ+*+F(f,q~>"),
        (b"Man", {"wrap": 1, "adobe": True}, b"<~\n9\nj\nq\no\n~>"),
        (bytes(12), {"wrap": 2}, b"zz\nz"),
    ],
)
def test_ascii85_encoding(data, kwargs, expected):
    assert agree("b2a_ascii85", data, **kwargs) == expected
    assert agree("a2b_ascii85", expected, adobe=kwargs.get("adobe", False)) == data


@given(st.binary(max_size=200), st.booleans(), st.integers(0, 90), st.booleans())
def test_ascii85_matches_the_model_and_decodes_back(data, fold_spaces, wrap, adobe):
    # Blocks of zeros and spaces, which "z" and "y" abbreviate.
    data = data.replace(b"\x01", bytes(4)).replace(b"\x02", b"    ")
    encoded = morlix.b2a_ascii85(data, fold_spaces=fold_spaces, wrap=wrap, adobe=adobe)
    lines = encoded.split(b"\n")
    assert b"".join(lines) == (b"<~" if adobe else b"") + model_ascii85(data, fold_spaces) + (b"~>" if adobe else b"")
    if wrap:
        assert all(len(line) <= max(wrap, 2) for line in lines)
        if not adobe:
            assert all(len(line) == wrap for line in lines[:-1])
    assert morlix.a2b_ascii85(encoded, adobe=adobe) == data


@pytest.mark.parametrize(
    "text, kwargs, expected",
    [
        # White space anywhere, "~>" at the end, "z" and "y" between groups.
        (b" 9jqo^\nBlbD-\r\n\tBleB1\x00DJ+*+\x0cF(f,q  ", {}, b"Man is distinguished"),
        (b"9jqo^BlbD-BleB1DJ+*+F(f,q~>", {}, b"Man is distinguished"),
        (b"9jqo^BlbD-BleB1DJ+*+F(f,q~>\r\n", {}, b"Man is distinguished"),
        (b"\n<~9jqo^BlbD-BleB1DJ+*+F(f,q~>\n", {"adobe": True}, b"Man is distinguished"),
        (b"<~F*2M7/\nc~>", {"adobe": True}, b"sure."),
        (b"zyz", {}, bytes(4) + b"    " + bytes(4)),
        (b"9jqo^ z\nzBlbD-", {}, b"Man " + bytes(8) + b"is d"),
        (b"F*2M7", {}, b"sure"),
        (b"F*", {}, b"s"),
        (b"s8W-!", {}, b"\xff\xff\xff\xff"),
        (b"s8N", {}, b"\xff\xff"),
        (b"~>", {}, b""),
        (b"", {}, b""),
        (b"<~~>", {"adobe": True}, b""),
    ],
)
def test_ascii85_decoding(text, kwargs, expected):
    assert agree("a2b_ascii85", text, **kwargs) == expected
    assert agree("a2b_ascii85", text.decode("latin-1"), **kwargs) == expected


@pytest.mark.parametrize(
    "text, kwargs, message",
    [
        (b"9jqo^Blb{-", {}, "Non-base85 character at position 8"),
        (b"9jqo^Blbv-", {}, "Non-base85 character at position 8"),  # "v": past "u"
        (b"9jqo\x80", {}, "Non-base85 character at position 4"),
        (b"9jqo\x0b^", {}, "Non-base85 character at position 4"),  # VT is no white space here
        (b"9jqo^~", {}, "Non-base85 character at position 5"),
        (b"9jqo^~ >", {}, "Non-base85 character at position 5"),
        (b"<~9jqo^~>", {}, "Non-base85 character at position 1"),  # the frame only with adobe
        (b"9jqz^", {}, "'z' inside a group at position 3"),
        (b"9jq\nyo^", {}, "'y' inside a group at position 4"),
        (b"s8W-\"", {}, "Base85 group at position 0 is worth more than 2**32 - 1"),
        (b"9jqo^ uu\nuuu", {}, "Base85 group at position 6 is worth more than 2**32 - 1"),
        (b"9jqo^uuuu", {}, "Base85 group at position 5 is worth more than 2**32 - 1"),  # filled with "u"
        (b"9jqo^B", {}, "Ascii85 data ends in a group of one character, at position 5"),
        (b"9jqo^B \n~>", {}, "Ascii85 data ends in a group of one character, at position 5"),
        (b"9jqo^~>B", {}, "Data after the end '~>' of Ascii85 data, at position 7"),
        (b"9jqo^~> ~>", {}, "Data after the end '~>' of Ascii85 data, at position 8"),
        (b"9jqo^", {"adobe": True}, "Ascii85 data must start with '<~' (position 0)"),
        (b"  <9jqo^~>", {"adobe": True}, "Ascii85 data must start with '<~' (position 2)"),
        (b"<", {"adobe": True}, "Ascii85 data must start with '<~' (position 0)"),
        (b"<~9jqo^", {"adobe": True}, "Ascii85 data must end with '~>' (position 7)"),
        (b"<~9jqo^~", {"adobe": True}, "Non-base85 character at position 7"),
        (b"<~9jqo^~>x", {"adobe": True}, "Data after the end '~>' of Ascii85 data, at position 9"),
    ],
)
def test_ascii85_errors(text, kwargs, message):
    assert agree("a2b_ascii85", text, **kwargs) == ("Error", message)


def test_ascii85_wrap_argument():
    with pytest.raises(ValueError, match="^wrap must not be negative$"):
        morlix.b2a_ascii85(b"a", wrap=-1)
    with pytest.raises(TypeError, match="^integer argument expected, got float$"):
        morlix.b2a_ascii85(b"a", wrap=1.0)
    with pytest.raises(OverflowError):
        morlix.b2a_ascii85(b"a", wrap=2**31)
    assert morlix.b2a_ascii85(b"abcd" * 4, wrap=2**31 - 1) == morlix.b2a_ascii85(b"abcd" * 4)


# ----------------------------------------------------------------- levels

# Lengths around the vector blocks (48 bytes to 60 characters, 12 groups) and the
# encoders' rounds of 128 and 384 bytes and blocks of 256, one or more of them with
# smaller ones after.
LENGTHS = sorted({n + d for n in [0, 4, 48, 96, 144, 240, 256, 412, 652, 800] for d in range(-4, 5)}
                 - set(range(-4, 0)))


@pytest.mark.parametrize("n", LENGTHS)
def test_levels_agree_on_lengths(n):
    rng = random.Random(n)
    data = rng.randbytes(n)
    # Zero and space groups at a few places, and a run of the largest values.
    mixed = bytearray(data)
    for at in rng.sample(range(0, max(n - 3, 1)), min(3, max(n - 3, 0))):
        mixed[at:at + 4] = rng.choice([bytes(4), b"    ", b"\xff" * 4])
    for sample in (data, bytes(mixed)):
        for kwargs in ({}, {"fold_spaces": True}, {"wrap": 7, "adobe": True}, {"wrap": 76}):
            encoded = agree("b2a_ascii85", sample, **kwargs)
            assert agree("a2b_ascii85", encoded, adobe=kwargs.get("adobe", False)) == sample
        whole = sample[:n // 4 * 4]
        assert agree("a2b_z85", agree("b2a_z85", whole)) == whole
        for pad in (False, True):
            padded = sample + bytes(-n % 4 if pad else 0)
            assert agree("a2b_base85", agree("b2a_base85", sample, pad=pad)) == padded


def test_levels_agree_on_every_fault_position():
    # One character of a text of several vector blocks changed, at every place (every
    # third under emulation): outside the digits, into white space, "z", "~", and the
    # largest digit, which may push a group past 2**32 - 1.
    data = random.Random(11).randbytes(250)
    ascii85 = morlix.b2a_ascii85(data)
    z85 = morlix.b2a_z85(data[:248])
    for i in range(0, len(ascii85), 3 if EMULATED else 1):
        for c in (b"v", b"\n", b"z", b"~", b"u", b"\x80"):
            agree("a2b_ascii85", ascii85[:i] + c + ascii85[i + 1:])
    for i in range(0, len(z85), 3 if EMULATED else 1):
        for c in (b" ", b"#", b"%", b"\x80"):
            agree("a2b_z85", z85[:i] + c + z85[i + 1:])
    base85 = morlix.b2a_base85(data)
    for i in range(0, len(base85), 3 if EMULATED else 1):
        for c in (b" ", b".", b"~", b"|", b"\x80"):
            agree("a2b_base85", base85[:i] + c + base85[i + 1:])


def test_lines_and_line_ends_agree():
    # Text in lines as writers wrap it (75 columns, with and without the frame, whose
    # "<~" puts every line end inside a group), other lengths and line ends, and runs
    # that break the shape: several white-space bytes, abbreviations, a fault on a line.
    rng = random.Random(5)
    data = rng.randbytes(600)
    texts = []
    for wrap in (75, 76, 64, 17, 16, 15, 14, 5):
        for adobe in (False, True):
            encoded = morlix.b2a_ascii85(data, wrap=wrap, adobe=adobe)
            texts += [(encoded, adobe), (encoded.replace(b"\n", b"\r\n"), adobe),
                      (encoded.replace(b"\n", b" \r\n"), adobe), (encoded.replace(b"\n", b"\t"), adobe)]
    mixed = bytearray(data)
    for at in range(0, 600, 37):
        mixed[at:at + 4] = bytes(4) if at % 2 else b"    "
    texts.append((morlix.b2a_ascii85(bytes(mixed), wrap=75, fold_spaces=True), False))
    for text, adobe in texts:
        agree("a2b_ascii85", text, adobe=adobe)
        for at in rng.sample(range(len(text)), 4):
            for c in (b"u", b"~", b"z", b"\x00"):
                agree("a2b_ascii85", text[:at] + c + text[at + 1:], adobe=adobe)


def test_long_runs_of_abbreviations_agree():
    # The abbreviations are counted in byte-wide sums: runs long enough to overflow
    # one that is not emptied in time.
    for text in (b"z" * 40000, b"y" * 33000 + b"z", b"9jqo^" + b"zy" * 20000 + b"9jqo^"):
        agree("a2b_ascii85", text)


VECTOR_LEVELS = ["ssse3", "avx2", "avx512", "neon", "neon_pmull", "neon_sha3"]


@pytest.mark.parametrize("level", VECTOR_LEVELS)
def test_vector_levels_have_kernels_of_their_own(level):
    # The level's results match the reference's whichever kernel runs: this holds
    # them to the kernels written for it.
    if level not in LEVELS:
        pytest.skip(f"the processor or the build has no {level} level")
    kernels = LEVELS[level].__dispatch__["kernels"]
    prefix = {"ssse3": "ssse3", "avx2": "avx2", "avx512": "avx512"}.get(level, "neon")
    jobs = ["ascii85_encode", "ascii85_decode", "ascii85_abbreviations", "z85_encode", "z85_decode",
            "base85_encode", "base85_decode"]
    if level == "avx512":
        jobs += ["base32_encode", "base32_decode"]
    for job in jobs:
        assert kernels[job].startswith(prefix), job
