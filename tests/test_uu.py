import pytest
from hypothesis import given, strategies as st

import morlix

GRAVE = b"`"


# ---------------------------------------------------------------- decoding


@pytest.mark.parametrize(
    "line, expected",
    [
        (b"", bytes(32)),  # no length character reads as NUL: 32 bytes
        (b" ", b""),
        (GRAVE, b""),
        (b"!", b"\x00"),  # missing data are zero values
        (b"!0", b"\x40"),
        (b"!00", b"A"),
        (b"#86)C", b"abc"),
        (b"#86)C\n", b"abc"),
        (b"#86)C\r\n", b"abc"),
        (b"#86)", b"ab\x40"),
        (b"#8", b"\x60\x00\x00"),
        (b"!01", b"A"),  # bits pending after the last byte are dropped untested
        (b"!0?", b"A"),
        (b"M", bytes(45)),
        (b"\n", bytes(42)),  # the length character wraps below space...
        (b"\x00", bytes(32)),
        (b"a0", b"\x40"),  # ...and above the grave accent
        (b"_" * 85, b"\xff" * 63),  # the longest line the decoder reads
        (b"!\n0", b"\x01"),  # the LF takes the place of a data character
        (b"!\r0", b"\x01"),
        (b"!" + GRAVE * 2, b"\x00"),
        (b"!0" + GRAVE * 2, b"\x40"),
        (b"!0 `\r\n `", b"\x40"),
        (b"#0V%T\n", b"Cat"),
        (b"$86)C86", b"abca"),
    ],
)
def test_decode(line, expected):
    assert morlix.a2b_uu(line) == expected


@pytest.mark.parametrize(
    "line, message",
    [
        (b"!0a", "Illegal char"),  # 0x61 at a data position
        (b"!\x1f0", "Illegal char"),
        (b"!\t0", "Illegal char"),
        (b"!\xff", "Illegal char"),
        (b"#86\n)C", "Trailing garbage"),  # the LF took a data position, so C falls after
        (b"!0 a", "Trailing garbage"),
        (b"!00!", "Trailing garbage"),
        (b"#86)C\n\x00", "Trailing garbage"),
        (b" \t", "Trailing garbage"),
        (b"!00\x80", "Trailing garbage"),
        (b"$86)C86)C", "Trailing garbage"),  # four bytes take six positions
    ],
)
def test_decode_errors(line, message):
    with pytest.raises(morlix.Error) as info:
        morlix.a2b_uu(line)
    assert type(info.value) is morlix.Error
    assert str(info.value) == message


def test_every_data_position_of_a_full_line_is_checked_and_zeroed_alike():
    # A 45-byte line has 60 data characters in whole groups of four; each one is
    # judged, and a line end in its place reads as the zero value a space gives.
    line = morlix.b2a_uu(bytes(range(100, 145)))[:-1]
    for position in range(1, len(line)):
        with pytest.raises(morlix.Error, match="^Illegal char$"):
            morlix.a2b_uu(line[:position] + b"a" + line[position + 1:])
        spaced = morlix.a2b_uu(line[:position] + b" " + line[position + 1:])
        for end in (b"\n", b"\r"):
            assert morlix.a2b_uu(line[:position] + end + line[position + 1:]) == spaced


def test_str_decodes_like_bytes():
    for line in ["", " ", "#86)C\r\n", "!\n0", "M"]:
        assert morlix.a2b_uu(line) == morlix.a2b_uu(line.encode("ascii"))
    with pytest.raises(morlix.Error, match="^Illegal char$"):
        morlix.a2b_uu("!0a")


# ---------------------------------------------------------------- encoding


@pytest.mark.parametrize(
    "data, plain, backtick",
    [
        (b"", b" \n", GRAVE + b"\n"),
        (b"\x00", b"!    \n", b"!" + GRAVE * 4 + b"\n"),
        (b"a", b"!80  \n", b"!80" + GRAVE * 2 + b"\n"),
        (b"ab", b'"86( \n', b'"86(' + GRAVE + b"\n"),
        (b"abc", b"#86)C\n", b"#86)C\n"),
        (b"Cat", b"#0V%T\n", b"#0V%T\n"),
        (b"\x04\x10\x41", b"#!!!!\n", b"#!!!!\n"),
        (b"\xff\xff\xff", b"#____\n", b"#____\n"),
        (bytes(45), b"M" + b" " * 60 + b"\n", b"M" + GRAVE * 60 + b"\n"),
    ],
)
def test_encode(data, plain, backtick):
    assert morlix.b2a_uu(data) == plain
    assert morlix.b2a_uu(data, backtick=False) == plain
    assert morlix.b2a_uu(data, backtick=True) == backtick


@pytest.mark.parametrize("n", [46, 100, 1000])
def test_encode_refuses_more_than_45_bytes(n):
    for backtick in (False, True):
        with pytest.raises(morlix.Error, match="^At most 45 bytes at once$"):
            morlix.b2a_uu(bytes(n), backtick=backtick)


@pytest.mark.parametrize("flag, grave", [(2, True), (-1, True), (True, True), (0, False), (False, False)])
def test_backtick_flag(flag, grave):
    assert morlix.b2a_uu(b"", backtick=flag) == (GRAVE if grave else b" ") + b"\n"


class FloatSub(float):
    pass


@pytest.mark.parametrize("flag", [0.0, 1.0, FloatSub(1)])
def test_backtick_refuses_floats(flag):
    with pytest.raises(TypeError, match=r"^integer argument expected, got float$"):
        morlix.b2a_uu(b"a", backtick=flag)


# ---------------------------------------------------------------- arguments


@pytest.mark.parametrize("wrap", [bytearray, memoryview])
def test_buffers(wrap):
    assert morlix.b2a_uu(wrap(b"abc")) == b"#86)C\n"
    assert morlix.a2b_uu(wrap(b"#86)C\n")) == b"abc"


@pytest.mark.parametrize(
    "call",
    [
        lambda: morlix.b2a_uu(b"a", True),
        lambda: morlix.b2a_uu(data=b"a"),
        lambda: morlix.b2a_uu(b"a", grave=True),
        lambda: morlix.b2a_uu(),
        lambda: morlix.b2a_uu("abc"),
        lambda: morlix.a2b_uu(),
        lambda: morlix.a2b_uu(b"!0", b"!0"),
    ],
)
def test_refused_calls(call):
    with pytest.raises(TypeError):
        call()


def test_argument_kinds():
    with pytest.raises(ValueError, match="^string argument should contain only ASCII characters$"):
        morlix.a2b_uu("!\u00e9")
    with pytest.raises(TypeError, match=r"^argument should be bytes, buffer or ASCII string, not 'int'$"):
        morlix.a2b_uu(5)


def test_views_are_released_on_every_path():
    # A bytearray cannot be resized while a view of it is held.
    held = bytearray(b"!0a")
    with pytest.raises(morlix.Error):
        morlix.a2b_uu(held)
    held += b" "
    with pytest.raises(TypeError):
        morlix.b2a_uu(held, backtick=0.5)
    held += bytes(45)
    with pytest.raises(morlix.Error):
        morlix.b2a_uu(held)
    held[:] = b"abc"
    morlix.b2a_uu(held, backtick=True)
    held += b"!"


def test_docstrings():
    assert morlix.a2b_uu.__doc__ == "Decode a line of uuencoded data."
    assert morlix.a2b_uu.__text_signature__ == "($module, data, /)"
    assert morlix.b2a_uu.__doc__ == "Uuencode line of data."
    assert morlix.b2a_uu.__text_signature__ == "($module, data, /, *, backtick=False)"


# ---------------------------------------------------------------- properties

lines = st.binary(max_size=45)


@given(lines, st.booleans())
def test_round_trip(data, backtick):
    assert morlix.a2b_uu(morlix.b2a_uu(data, backtick=backtick)) == data


@given(lines, st.booleans())
def test_encoded_line_shape(data, backtick):
    line = morlix.b2a_uu(data, backtick=backtick)
    assert len(line) == 2 + 4 * -(-len(data) // 3)
    assert line[-1:] == b"\n"
    body = line[1:-1]
    if backtick:
        assert all(0x21 <= c <= 0x60 for c in body)
        assert line[0] == (0x60 if not data else 0x20 + len(data))
    else:
        assert all(0x20 <= c <= 0x5F for c in body)
        assert line[0] == 0x20 + len(data)


@given(lines, st.binary(max_size=8).map(lambda b: bytes(b" `\r\n"[x % 4] for x in b)))
def test_zero_spellings_and_fillers_decode_alike(data, filler):
    line = morlix.b2a_uu(data).replace(b" ", GRAVE)
    assert morlix.a2b_uu(line[:-1] + filler) == data
    assert morlix.a2b_uu(line.decode("ascii")) == data


@given(lines, st.integers(0, 60))
def test_short_line_completes_with_zero_values(data, keep):
    # Cutting data characters off is the same as writing them as zero values.
    line = morlix.b2a_uu(data)[:-1]
    cut = line[: 1 + keep]
    padded = cut + b" " * (len(line) - len(cut))
    assert morlix.a2b_uu(cut) == morlix.a2b_uu(padded)


@given(st.binary(max_size=90))
def test_any_input_decodes_to_the_promised_size_or_raises(line):
    try:
        result = morlix.a2b_uu(line)
    except morlix.Error as exc:
        assert str(exc) in ("Illegal char", "Trailing garbage")
    else:
        assert len(result) == ((line[0] if line else 0) - 0x20) % 64
