import pytest
from hypothesis import assume, given, strategies as st

import morlix

ENCODERS = [morlix.b2a_hex, morlix.hexlify]
DECODERS = [morlix.a2b_hex, morlix.unhexlify]


@pytest.mark.parametrize("decode", DECODERS)
@pytest.mark.parametrize(
    "text, expected",
    [
        (b"", b""),
        ("", b""),
        (b"0aFF", b"\x0a\xff"),
        ("0aff", b"\x0a\xff"),
        (b"00010fF0Ab9c", b"\x00\x01\x0f\xf0\xab\x9c"),
        (bytes(range(256)).hex().upper().encode(), bytes(range(256))),
    ],
)
def test_decode(decode, text, expected):
    assert decode(text) == expected


@pytest.mark.parametrize("decode", DECODERS)
@pytest.mark.parametrize(
    "text, message",
    [
        (b"abc", "Odd-length string"),
        (b"xyz", "Odd-length string"),  # the length is tested before any digit
        (b"0", "Odd-length string"),
        (b"0g", "Non-hexadecimal digit found"),
        (b"g0", "Non-hexadecimal digit found"),
        (b"0a 1", "Non-hexadecimal digit found"),
        (b"0a\n1", "Non-hexadecimal digit found"),
        (b"\xe90", "Non-hexadecimal digit found"),
        (b"0\x00", "Non-hexadecimal digit found"),
        (b"0:", "Non-hexadecimal digit found"),  # the bytes next to the digit ranges
        (b"0@", "Non-hexadecimal digit found"),
        (b"0G", "Non-hexadecimal digit found"),
        (b"0`", "Non-hexadecimal digit found"),
        (b"/0", "Non-hexadecimal digit found"),
        (b"00zz", "Non-hexadecimal digit found"),
    ],
)
def test_decode_errors(decode, text, message):
    with pytest.raises(morlix.Error) as caught:
        decode(text)
    assert str(caught.value) == message


def test_non_ascii_str_is_refused_before_decoding():
    with pytest.raises(ValueError, match="only ASCII") as caught:
        morlix.a2b_hex("\u00e90")
    assert not isinstance(caught.value, morlix.Error)
    with pytest.raises(morlix.Error, match="Non-hexadecimal"):
        morlix.a2b_hex("\u00e90".encode("latin-1"))


@pytest.mark.parametrize("encode", ENCODERS)
@pytest.mark.parametrize(
    "args, expected",
    [
        ((b"",), b""),
        ((b"\xb9\x01\xef",), b"b901ef"),
        ((b"\xb9\x01\xef", ":"), b"b9:01:ef"),
        ((b"\xb9\x01\xef", b"_", 2), b"b9_01ef"),
        ((b"\xb9\x01\xef", b"_", -2), b"b901_ef"),
        ((b"\xb9\x01\xef", "-", 3), b"b901ef"),
        ((b"\xb9\x01\xef", "-", 0), b"b901ef"),
        ((b"", ":", 2), b""),
        ((bytes(range(256)),), bytes(range(256)).hex().encode()),
        # A one-byte separator beyond ASCII goes into the bytes result as it is.
        ((b"abc", "\u00e9", 2), b"61\xe96263"),
        ((b"abc", b"\xe9", -1), b"61\xe962\xe963"),
    ],
)
def test_encode(encode, args, expected):
    assert encode(*args) == expected


@pytest.mark.parametrize("encode", ENCODERS)
@pytest.mark.parametrize(
    "sep, exception",
    [("ab", ValueError), ("", ValueError), (b"::", ValueError), ("\u0100", ValueError),
     (5, TypeError), (bytearray(b":"), TypeError), ([":"], TypeError)],
)
def test_encode_bad_separator(encode, sep, exception):
    with pytest.raises(exception):
        encode(b"abc", sep)


def test_encoder_errors_name_the_function():
    strided = memoryview(b"abcd")[::2]
    with pytest.raises(BufferError):
        morlix.b2a_hex(strided)
    with pytest.raises(TypeError, match="hexlify"):
        morlix.hexlify()
    with pytest.raises(TypeError, match="b2a_hex"):
        morlix.b2a_hex(b"", ":", 1, 2)


separators = st.one_of(
    st.characters(max_codepoint=127),
    st.binary(min_size=1, max_size=1).filter(lambda b: b[0] < 128),
    st.text(max_size=2),
    st.binary(max_size=2),
    st.integers(-1, 1),
)


def one_byte_beyond_ascii(sep):
    return isinstance(sep, (str, bytes)) and len(sep) == 1 and 127 < ord(sep) < 256


@given(st.binary(max_size=64), separators, st.integers(-70, 70))
def test_encoder_agrees_with_bytes_hex(data, sep, group):
    # bytes.hex() builds a str and so refuses these; the bytes result takes them.
    assume(not one_byte_beyond_ascii(sep))
    try:
        expected = data.hex(sep, group).encode()
    except Exception as error:  # noqa: BLE001 - the class is what is compared
        expected_error = type(error)
    else:
        expected_error = None
    for encode in ENCODERS:
        if expected_error is None:
            assert encode(data, sep, group) == expected
        else:
            with pytest.raises(expected_error):
                encode(data, sep, group)


@given(st.binary(max_size=200))
def test_round_trip(data):
    text = morlix.b2a_hex(data)
    assert text == data.hex().encode()
    assert morlix.a2b_hex(text) == morlix.unhexlify(text.upper()) == data
    if len(data) > 1:
        with pytest.raises(morlix.Error):
            morlix.a2b_hex(morlix.hexlify(data, ":"))
