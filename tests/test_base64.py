import array

import pytest
from hypothesis import given, strategies as st

import morlix

ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
NON_ALPHABET = bytes(sorted(set(range(256)) - set(ALPHABET)))


def count_message(count):
    return (
        "Invalid base64-encoded string: number of data characters (%d) "
        "cannot be 1 more than a multiple of 4" % count
    )


# ---------------------------------------------------------------- decoding


@pytest.mark.parametrize(
    "text, expected",
    [
        (b"", b""),
        (b"QUJD", b"ABC"),
        (b"QUI=", b"AB"),
        (b"QQ==", b"A"),
        (b"QQ===", b"A"),  # surplus "=" are accepted
        (b"QQ=\n=", b"A"),  # skipped bytes between the "=" leave the count alone
        (b"QQ=!=", b"A"),
        (b"QQ\n==", b"A"),
        (b"=", b""),  # "=" alone leaves the position at 0
        (b"====", b""),
        (b"=QUJD", b"ABC"),  # a leading "=" is counted, then forgotten
        (b"QQ==AA", b"A\x00\x00"),  # decoding goes on after padding
        (b"QQ==QQ==", b"A\x04\x10"),
        (b"QR==", b"A"),  # leftover low bits are dropped untested
        (b"QUL=", b"AB"),
        (b"QU JD\n", b"ABC"),
        (b"Q*U*J*D", b"ABC"),
        (b"-_", b""),  # the URL-safe characters are outside the alphabet
        (b"\xc3QU\xffJD\xc3", b"ABC"),
        (b"Zm9vYmFy\r\nZm9vYg==\r\n", b"foobarfoob"),
    ],
)
def test_decode(text, expected):
    assert morlix.a2b_base64(text) == expected


@pytest.mark.parametrize(
    "text",
    [b"QQ", b"QQ=", b"QUI", b"QUJDQQ=", b"QQ=Q", b"QQ==QUJD", b"QQ\n=\n", b"QUJD" * 300 + b"QUI"],
)
def test_decode_incorrect_padding(text):
    with pytest.raises(morlix.Error, match=r"^Incorrect padding$"):
        morlix.a2b_base64(text)


@pytest.mark.parametrize(
    "text, count",
    [
        (b"Q", 1),
        (b"Q===", 1),  # the pad count plays no part
        (b"QUJDQ", 5),
        (b"QUI=QQ==", 5),
        (b"QUJDQUJDQ=", 9),
        (b"Q" * 4001, 4001),
    ],
)
def test_decode_one_character_past_a_group(text, count):
    with pytest.raises(morlix.Error) as info:
        morlix.a2b_base64(text)
    assert type(info.value) is morlix.Error
    assert str(info.value) == count_message(count)


# RFC 4648, section 10.
RFC_VECTORS = [
    (b"", b""),
    (b"f", b"Zg=="),
    (b"fo", b"Zm8="),
    (b"foo", b"Zm9v"),
    (b"foob", b"Zm9vYg=="),
    (b"fooba", b"Zm9vYmE="),
    (b"foobar", b"Zm9vYmFy"),
]


@pytest.mark.parametrize("data, text", RFC_VECTORS)
def test_rfc_vectors(data, text):
    assert morlix.b2a_base64(data, newline=False) == text
    assert morlix.b2a_base64(data) == text + b"\n"
    assert morlix.a2b_base64(text) == data


def test_every_alphabet_character():
    # 48 bytes whose 64 six-bit values are 0, 1, ..., 63 in order.
    value = 0
    for v in range(64):
        value = value << 6 | v
    data = value.to_bytes(48, "big")
    assert morlix.b2a_base64(data, newline=False) == ALPHABET
    assert morlix.a2b_base64(ALPHABET) == data


def test_str_decodes_like_bytes():
    for text in ["", "QUJD", "QQ==AA", "QU JD\n", "-_"]:
        assert morlix.a2b_base64(text) == morlix.a2b_base64(text.encode("ascii"))
    with pytest.raises(morlix.Error, match="Incorrect padding"):
        morlix.a2b_base64("QQ=")


# ---------------------------------------------------------------- encoding


@pytest.mark.parametrize(
    "data, text",
    [
        (b"", b""),
        (b"A", b"QQ=="),
        (b"AB", b"QUI="),
        (b"ABC", b"QUJD"),
        (b"ABCD", b"QUJDRA=="),
        (b"\xff\xff\xff", b"////"),
        (b"\x00\x00\x00", b"AAAA"),
        (b"\xfb\xff", b"+/8="),
    ],
)
def test_encode(data, text):
    assert morlix.b2a_base64(data) == text + b"\n"
    assert morlix.b2a_base64(data, newline=False) == text


@pytest.mark.parametrize("n, width", [(57, 76), (58, 80), (3000, 4000)])
def test_encode_never_breaks_the_line(n, width):
    line = morlix.b2a_base64(bytes(range(256)) * (n // 256) + bytes(n % 256))
    assert len(line) == width + 1
    assert line.index(b"\n") == width


@pytest.mark.parametrize("flag, newline", [(2, True), (-1, True), (True, True), (1, True), (0, False), (False, False)])
def test_newline_flag(flag, newline):
    assert morlix.b2a_base64(b"A", newline=flag) == (b"QQ==\n" if newline else b"QQ==")


class FloatSub(float):
    pass


@pytest.mark.parametrize("flag", [0.0, 1.0, FloatSub(0)])
def test_newline_refuses_floats(flag):
    with pytest.raises(TypeError, match=r"^integer argument expected, got float$"):
        morlix.b2a_base64(b"A", newline=flag)


def test_too_large_newline_is_the_interpreters_error():
    with pytest.raises(OverflowError):
        morlix.b2a_base64(b"A", newline=2**40)


# ---------------------------------------------------------------- arguments


@pytest.mark.parametrize("wrap", [bytearray, memoryview, lambda b: array.array("B", b)])
def test_buffers(wrap):
    assert morlix.b2a_base64(wrap(b"ABC")) == b"QUJD\n"
    assert morlix.a2b_base64(wrap(b"QUJD\n")) == b"ABC"


@pytest.mark.parametrize(
    "call",
    [
        lambda: morlix.b2a_base64(b"A", True),
        lambda: morlix.b2a_base64(data=b"A"),
        lambda: morlix.b2a_base64(b"A", line=True),
        lambda: morlix.b2a_base64(),
        lambda: morlix.a2b_base64(),
        lambda: morlix.a2b_base64(b"QQ==", b"QQ=="),
    ],
)
def test_refused_calls(call):
    with pytest.raises(TypeError):
        call()


def test_argument_kinds():
    with pytest.raises(ValueError, match="^string argument should contain only ASCII characters$"):
        morlix.a2b_base64("QUJ\u00e9")
    with pytest.raises(TypeError, match=r"^argument should be bytes, buffer or ASCII string, not 'int'$"):
        morlix.a2b_base64(5)
    # The interpreter refuses a simple view of strided memory before any
    # contiguity test can run, so the decoder reports "no buffer".
    strided = memoryview(b"QUJDQUJD")[::2]
    with pytest.raises(TypeError, match=r"^argument should be .*, not 'memoryview'$"):
        morlix.a2b_base64(strided)
    with pytest.raises((TypeError, BufferError)):
        morlix.b2a_base64(strided)
    with pytest.raises(TypeError):
        morlix.b2a_base64("ABC")


def test_views_are_released_on_every_path():
    # A bytearray cannot be resized while a view of it is held.
    held = bytearray(b"QQ=")
    with pytest.raises(morlix.Error):
        morlix.a2b_base64(held)
    held += b"Q"
    with pytest.raises(TypeError):
        morlix.b2a_base64(held, newline=0.5)
    held += b"Q"
    morlix.b2a_base64(held)
    morlix.a2b_base64(held[:0])
    held += b"Q"


def test_docstrings():
    assert morlix.a2b_base64.__doc__ == "Decode a line of base64 data."
    assert morlix.a2b_base64.__text_signature__ == "($module, data, /)"
    assert morlix.b2a_base64.__doc__ == "Base64-code line of data."
    assert morlix.b2a_base64.__text_signature__ == "($module, data, /, *, newline=True)"


# ---------------------------------------------------------------- properties


@given(st.binary(max_size=300), st.booleans())
def test_round_trip(data, newline):
    assert morlix.a2b_base64(morlix.b2a_base64(data, newline=newline)) == data


@given(st.data())
def test_round_trip_skips_inserted_bytes(draw):
    data = draw.draw(st.binary(max_size=120))
    text = bytearray(morlix.b2a_base64(data, newline=draw.draw(st.booleans())))
    noise = st.lists(st.tuples(st.integers(0, len(text)), st.binary(min_size=1, max_size=4).map(
        lambda b: bytes(NON_ALPHABET[x % len(NON_ALPHABET)] for x in b))), max_size=10)
    for at, junk in sorted(draw.draw(noise), reverse=True):
        text[at:at] = junk
    assert morlix.a2b_base64(bytes(text)) == data
    assert morlix.a2b_base64(text.decode("latin-1").encode("latin-1")) == data


def _verdict(text):
    """Length of the result, or the message, counted from the characters alone."""
    letters = [i for i, c in enumerate(text) if c in ALPHABET]
    d = len(letters)
    tail = text[letters[-1] + 1:] if letters else text
    if d % 4 == 1:
        return count_message(d)
    if d % 4 and tail.count(b"=") < 4 - d % 4:
        return "Incorrect padding"
    return 3 * d // 4


@given(st.binary(max_size=40) | st.lists(st.sampled_from(b"QUJD=\n!A"), max_size=40).map(bytes))
def test_any_input_decodes_or_raises_by_the_count(text):
    try:
        outcome = len(morlix.a2b_base64(text))
    except morlix.Error as exc:
        outcome = str(exc)
    assert outcome == _verdict(text)
