"""BinHex 4 six-bit character coding, and the deprecation notice of the four
BinHex functions."""
import inspect
import warnings

import pytest
from hypothesis import given, strategies as st

import morlix

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

# Every character from "!" to "r" but eighteen, in code order: value v is ALPHABET[v].
EXCLUDED = "./7:;<=>?OW\\]^_gno"
ALPHABET = bytes(c for c in range(0x21, 0x73) if chr(c) not in EXCLUDED)


def test_alphabet_as_published():
    assert ALPHABET == b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"
    assert (ALPHABET[0], ALPHABET[13], ALPHABET[22], ALPHABET[48], ALPHABET[63]) == tuple(b"!0@`r")


@pytest.mark.parametrize(
    "data, expected",
    [
        (b"", b""),
        (b"\x00", b"!!"),
        (b"\xff", b"r`"),
        (b"ab", b"B@)"),
        (b"abc", b"B@*M"),
        (b"\x00\x00\x00", b"!!!!"),
        (b"\xff\xff\xff", b"rrrr"),
        (b"abcd", b"B@*MC!"),
        (b"\x90\x00\x0a\x0d:", b"N!!+$6S"),
    ],
)
def test_encode(data, expected):
    assert morlix.b2a_hqx(data) == expected


@pytest.mark.parametrize("value", range(64))
def test_each_six_bit_value_has_its_character(value):
    # The value in the top six bits of one byte: first character, then "!" for zeros.
    assert morlix.b2a_hqx(bytes([value << 2])) == bytes([ALPHABET[value], ALPHABET[0]])
    assert morlix.a2b_hqx(bytes([ALPHABET[value]]) + b"!!!") == (bytes([value << 2, 0, 0]), 0)


@pytest.mark.parametrize(
    "text, expected, done",
    [
        (b"", b"", 0),
        (b"!!!!", b"\x00\x00\x00", 0),
        (b"rrrr", b"\xff\xff\xff", 0),
        (b"B@*M", b"abc", 0),
        (b"B@*M:", b"abc", 1),
        (b"!!!:", b"\x00\x00", 1),
        (b"!!:zz", b"\x00", 1),  # nothing after the colon is read, not even "z"
        (b"!:", b"", 1),
        (b":", b"", 1),
        (b":\xff.", b"", 1),
        (b"r:", b"", 1),  # pending bits at the colon are dropped, whatever they are
        (b"rrrrr:", b"\xff\xff\xff", 1),
        (b"!\r\n!!!", b"\x00\x00\x00", 0),
        (b"\r\n", b"", 0),
        (b"\nB\r@\r\n*M\n", b"abc", 0),
        (b"B@\r*MB@*M", b"abcabc", 0),
        (b"B@*M\r\n:", b"abc", 1),
        (b"B@*M:!", b"abc", 1),  # a lone character after the colon is not incomplete
    ],
)
def test_decode(text, expected, done):
    result = morlix.a2b_hqx(text)
    assert result == (expected, done)
    assert type(result) is tuple and type(result[1]) is int and type(result[0]) is bytes
    if text.isascii():
        assert morlix.a2b_hqx(text.decode("ascii")) == result


@pytest.mark.parametrize("byte", range(256))
def test_decode_map(byte):
    text = bytes([byte]) * 4
    if byte in ALPHABET:
        value = ALPHABET.index(byte)
        bits = value << 18 | value << 12 | value << 6 | value
        assert morlix.a2b_hqx(text) == (bits.to_bytes(3, "big"), 0)
    elif byte in b"\r\n":
        assert morlix.a2b_hqx(text) == (b"", 0)
    elif byte == ord(":"):
        assert morlix.a2b_hqx(text) == (b"", 1)
    else:
        with pytest.raises(morlix.Error, match="^Illegal char$"):
            morlix.a2b_hqx(text)


def reference_decoding(text):
    """(bytes, done), or the exception class the text must raise."""
    bits = pending = 0
    out = bytearray()
    for byte in text:
        if byte in b"\r\n":
            continue
        if byte == ord(":"):
            return bytes(out), 1
        if byte not in ALPHABET:
            return morlix.Error
        bits = bits << 6 | ALPHABET.index(byte)
        pending += 6
        if pending >= 8:
            pending -= 8
            out.append(bits >> pending & 0xFF)
            bits &= (1 << pending) - 1
    return morlix.Incomplete if pending else (bytes(out), 0)


# Mostly data characters, with line breaks, colons and strangers among them.
texts = st.lists(st.sampled_from(list(ALPHABET) * 2 + list(b"\r\n") * 4 + list(b":.\x90")), max_size=60).map(bytes)


@given(st.one_of(texts, texts.map(lambda text: text + b":"), st.binary()))
def test_decode_any_text(text):
    expected = reference_decoding(text)
    if isinstance(expected, tuple):
        assert morlix.a2b_hqx(text) == expected
    else:
        with pytest.raises(expected):
            morlix.a2b_hqx(text)


@pytest.mark.parametrize("text", [b".", b"!.", b"!!!!.", b"B@ *M", b"B@*M\x80:", b"\x00", b"!!!\xff", "B@\t"])
def test_illegal_char(text):
    with pytest.raises(morlix.Error, match="^Illegal char$"):
        morlix.a2b_hqx(text)


@pytest.mark.parametrize("text", [b"!", b"rr", b"!!!", b"!!!!!", b"!\r\n!\n", "B@*MC"])
def test_incomplete(text):
    with pytest.raises(morlix.Incomplete, match="^String has incomplete number of bytes$") as caught:
        morlix.a2b_hqx(text)
    assert not isinstance(caught.value, ValueError)


def reference_encoding(data):
    """Six bits at a time from the front; the last group padded with zero bits."""
    value = int.from_bytes(data, "big") << (-8 * len(data)) % 6
    groups = (8 * len(data) + 5) // 6
    return bytes(ALPHABET[value >> 6 * (groups - 1 - k) & 0x3F] for k in range(groups))


# Lengths around the three bytes of a group and the six of the encoder's word.
@pytest.mark.parametrize("n", range(40))
def test_encode_every_short_length(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    assert morlix.b2a_hqx(data) == reference_encoding(data)


@given(st.binary(max_size=2000))
def test_encode_matches_the_bitwise_definition(data):
    assert morlix.b2a_hqx(data) == reference_encoding(data)


@given(st.binary())
def test_round_trip(data):
    encoded = morlix.b2a_hqx(data)
    assert len(encoded) == (4 * len(data) + 2) // 3
    assert set(encoded) <= set(ALPHABET)
    assert morlix.a2b_hqx(encoded + b":") == (data, 1)
    if len(data) % 3 == 0:
        assert morlix.a2b_hqx(encoded) == (data, 0)
    else:
        with pytest.raises(morlix.Incomplete):
            morlix.a2b_hqx(encoded)


@given(st.binary(), st.lists(st.tuples(st.integers(min_value=0), st.sampled_from([b"\r", b"\n", b"\r\n"]))))
def test_line_breaks_anywhere_are_skipped(data, breaks):
    encoded = bytearray(morlix.b2a_hqx(data))
    for position, newline in breaks:
        at = position % (len(encoded) + 1)
        encoded[at:at] = newline
    assert morlix.a2b_hqx(bytes(encoded) + b":") == (data, 1)


@given(st.binary(min_size=1), st.binary())
def test_decoder_reads_nothing_after_the_colon(data, tail):
    encoded = morlix.b2a_hqx(data) + b":"
    assert morlix.a2b_hqx(encoded + tail) == morlix.a2b_hqx(encoded)


def test_docstrings():
    assert morlix.a2b_hqx.__doc__ == "Decode .hqx coding."
    assert morlix.b2a_hqx.__doc__ == "Encode .hqx data."
    for function in (morlix.a2b_hqx, morlix.b2a_hqx):
        assert list(inspect.signature(function).parameters) == ["data"]


# ------------------------------------------------------------ deprecation notice

# Each deprecated function with an argument it accepts and one that its codec refuses.
DEPRECATED = [
    (morlix.a2b_hqx, b"B@*M:", b"B@.M"),
    (morlix.b2a_hqx, b"abc", None),
    (morlix.rlecode_hqx, b"AAAAB", None),
    (morlix.rledecode_hqx, b"A\x90\x04", b"\x90\x05"),
]
DEPRECATED_IDS = [function.__name__ for function, _, _ in DEPRECATED]


@pytest.mark.parametrize("function, good, _", DEPRECATED, ids=DEPRECATED_IDS)
def test_warns_on_every_call_at_the_callers_line(function, good, _):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        line = inspect.currentframe().f_lineno + 1
        function(good), function(good)
    assert len(caught) == 2
    for warning in caught:
        assert warning.category is DeprecationWarning
        assert str(warning.message) == f"morlix.{function.__name__}() is deprecated"
        assert (warning.filename, warning.lineno) == (__file__, line)


@pytest.mark.parametrize("function, good, bad", DEPRECATED, ids=DEPRECATED_IDS)
def test_warning_as_error_ends_the_call_before_any_work(function, good, bad):
    message = f"^morlix\\.{function.__name__}\\(\\) is deprecated$"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for data in [good] + ([bad] if bad else []):
            buffer = bytearray(data)
            with pytest.raises(DeprecationWarning, match=message):
                function(buffer)
            buffer.append(0)  # the view was released


def test_checksums_are_not_deprecated():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert morlix.crc_hqx(b"", 0) == 0
        assert morlix.crc32(b"") == 0
