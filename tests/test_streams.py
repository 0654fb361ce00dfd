"""Encoder and Decoder: a stream coded in pieces, split anywhere, gives the result of
one call on the whole, and a fault the same message at the same offset from the
start of the stream; the *_into calls fill the caller's buffers and stop cleanly
when they are full."""
import array
import os
import random
import re
import shutil
import subprocess
import sys
import threading

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import morlix
from support import LEVELS

CI = bool(os.environ.get("CI"))
PROPERTY = settings(max_examples=40 if CI else 150, deadline=None,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
LEVEL_NAMES = sorted(LEVELS)
# Every module object has its own Error class.
ERRORS = tuple({morlix.Error, *(module.Error for module in LEVELS.values())})


def able(make, format, **options):
    """The coder, or a skip where this build does not stream the format yet."""
    try:
        return make(format, **options)
    except ValueError as error:
        if "cannot be" in str(error):
            pytest.skip(f"{format}: {error}")
        raise


# ------------------------------------------------------------ one-shot results

def uu_lines(data, backtick=False):
    return b"".join(morlix.b2a_uu(data[k:k + 45], backtick=backtick) for k in range(0, len(data), 45))


def uu_lines_decoded(text):
    """a2b_uu on each line of the text."""
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return b"".join(morlix.a2b_uu(line + b"\n") for line in lines)


# format: (one-shot encoder of the whole, Encoder options, the data it takes)
ENCODINGS = [
    ("hex", lambda d: morlix.b2a_hex(d), {}),
    ("hex", lambda d: morlix.b2a_hex(d).upper(), {"uppercase": True}),
    ("base64", lambda d: morlix.b2a_base64(d), {}),
    ("base64", lambda d: morlix.b2a_base64(d, newline=False), {"newline": False}),
    ("base64url", lambda d: morlix.b2a_base64url(d), {}),
    ("base64url", lambda d: morlix.b2a_base64url(d, padding=True), {"padding": True}),
    ("base32", lambda d: morlix.b2a_base32(d), {}),
    ("base32hex", lambda d: morlix.b2a_base32(d, hex=True), {}),
    ("ascii85", lambda d: morlix.b2a_ascii85(d), {}),
    ("ascii85", lambda d: morlix.b2a_ascii85(d, fold_spaces=True, adobe=True, wrap=7),
     {"fold_spaces": True, "adobe": True, "wrap": 7}),
    ("z85", lambda d: morlix.b2a_z85(d[:len(d) // 4 * 4]), {}),
    ("base85", morlix.b2a_base85, {}),
    ("base85", lambda d: morlix.b2a_base85(d, pad=True), {"pad": True}),
    ("qp", lambda d: morlix.b2a_qp(d), {}),
    ("qp", lambda d: morlix.b2a_qp(d, quotetabs=True, istext=False, header=True),
     {"quotetabs": True, "istext": False, "header": True}),
    ("uu", uu_lines, {}),
    ("uu", lambda d: uu_lines(d, backtick=True), {"backtick": True}),
]
ENCODING_IDS = [f"{f}-{'-'.join(o) or 'default'}" for f, _, o in ENCODINGS]

# format: (one-shot decoder, Decoder options, one-shot encoder making valid text)
DECODINGS = [
    ("hex", morlix.a2b_hex, {}, morlix.b2a_hex),
    ("base64", morlix.a2b_base64, {}, morlix.b2a_base64),
    ("base64url", morlix.a2b_base64url, {}, morlix.b2a_base64url),
    ("base64_strict", morlix.a2b_base64_strict, {}, lambda d: morlix.b2a_base64(d, newline=False)),
    ("base32", morlix.a2b_base32, {}, morlix.b2a_base32),
    ("base32", lambda t: morlix.a2b_base32(t, casefold=True), {"casefold": True},
     lambda d: morlix.b2a_base32(d).lower()),
    ("base32hex", lambda t: morlix.a2b_base32(t, hex=True), {}, lambda d: morlix.b2a_base32(d, hex=True)),
    ("ascii85", morlix.a2b_ascii85, {}, lambda d: morlix.b2a_ascii85(d, fold_spaces=True, wrap=9)),
    ("ascii85", lambda t: morlix.a2b_ascii85(t, adobe=True), {"adobe": True},
     lambda d: morlix.b2a_ascii85(d, adobe=True)),
    ("z85", morlix.a2b_z85, {}, lambda d: morlix.b2a_z85(d[:len(d) // 4 * 4])),
    ("base85", morlix.a2b_base85, {}, morlix.b2a_base85),
    ("qp", morlix.a2b_qp, {}, morlix.b2a_qp),
    ("qp", lambda t: morlix.a2b_qp(t, header=True), {"header": True},
     lambda d: morlix.b2a_qp(d, header=True)),
    ("uu", uu_lines_decoded, {}, uu_lines),
    ("uu", uu_lines_decoded, {}, lambda d: uu_lines(d, backtick=True)),
]
DECODING_IDS = [f"{f}-{'-'.join(o) or 'default'}" for f, _, o, _ in DECODINGS]

# Bytes that break text in every way a decoder knows.
NOISE = b"=\n\r \t\x00\xff~<>zy-_+/`!u0aA"


def one_shot(function, *args):
    try:
        return ("ok", function(*args))
    except morlix.Error as error:
        return ("error", str(error))


def cut(data, points):
    """data cut at the given points (taken modulo its length, in order)."""
    if not data:
        return [data]
    marks = sorted({p % (len(data) + 1) for p in points} | {0, len(data)})
    return [data[a:b] for a, b in zip(marks, marks[1:])] or [data]


def run_stream(coder, pieces, *, final_alone=False):
    """Codes the pieces one call each; ("ok", text) or ("error", message, offset,
    everything returned and the fault's partial output)."""
    call = coder.encode if hasattr(coder, "encode") else coder.decode
    done = []
    try:
        for k, piece in enumerate(pieces):
            done.append(call(piece, final=not final_alone and k == len(pieces) - 1))
        if final_alone or not pieces:
            done.append(call(b"", final=True))
    except ERRORS as error:
        return ("error", str(error), error.offset, b"".join(done) + error.partial)
    return ("ok", b"".join(done))


def run_into(coder, pieces, size):
    """The same through *_into with one buffer of `size` bytes."""
    call = coder.encode_into if hasattr(coder, "encode_into") else coder.decode_into
    out = bytearray(size)
    done = []
    pieces = pieces or [b""]
    try:
        for k, piece in enumerate(pieces):
            final = k == len(pieces) - 1
            rest = piece
            while True:
                consumed, written = call(rest, out, final)
                assert 0 <= consumed <= len(rest) and 0 <= written <= size
                done.append(bytes(out[:written]))
                rest = rest[consumed:]
                if not coder.output_full:
                    assert not rest, "stopped short without saying so"
                    break
                assert consumed or written, "no progress with room for a group"
    except ERRORS as error:
        return ("error", str(error), error.offset, b"".join(done) + error.partial)
    return ("ok", b"".join(done))


def message_offset(message):
    """The offset that a one-shot message names, if it names one."""
    found = re.search(r"(?:offset|position) (\d+)", message)
    return int(found.group(1)) if found else None


def same_as_one_shot(outcome, expected):
    assert outcome[0] == expected[0], (outcome, expected)
    if expected[0] == "ok":
        assert outcome[1] == expected[1]
    else:
        assert outcome[1] == expected[1]
        named = message_offset(expected[1])
        if named is not None:
            assert outcome[2] == named


# ------------------------------------------------------------ encoders

@pytest.mark.parametrize("format, expected, options", ENCODINGS, ids=ENCODING_IDS)
@PROPERTY
@given(data=st.binary(max_size=400), points=st.lists(st.integers(0, 400), max_size=12),
       level=st.sampled_from(LEVEL_NAMES), final_alone=st.booleans())
def test_encoder_in_any_pieces_gives_the_one_shot_text(format, expected, options, data, points, level,
                                                       final_alone):
    module = LEVELS[level]
    if format == "z85":
        data = data[:len(data) // 4 * 4]
    whole = expected(data)
    encoder = able(module.Encoder, format, **options)
    assert run_stream(encoder, cut(data, points), final_alone=final_alone) == ("ok", whole)
    encoder.reset()
    assert run_stream(encoder, [data]) == ("ok", whole)


@pytest.mark.parametrize("format, expected, options", ENCODINGS, ids=ENCODING_IDS)
def test_encoder_byte_by_byte_and_into_small_buffers(format, expected, options):
    data = bytes(random.Random(format).randrange(256) for _ in range(301)) + b"    \0\0\0\0 \t\n.\r\n" * 3
    if format == "z85":
        data = data[:len(data) // 4 * 4]
    whole = expected(data)
    encoder = able(morlix.Encoder, format, **options)
    singles = [data[k:k + 1] for k in range(len(data))]
    assert run_stream(encoder, singles) == ("ok", whole)
    for size in (64, 77, 100, 4096):
        encoder.reset()
        assert run_into(encoder, singles[:50] + [data[50:]], size) == ("ok", whole), size


@pytest.mark.parametrize("linesep", ["\n", "\r\n"])
@pytest.mark.parametrize("wrap", [1, 4, 64, 76])
@pytest.mark.parametrize("format, one_line", [
    ("base64", lambda d: morlix.b2a_base64(d, newline=False)),
    ("hex", morlix.b2a_hex),
    ("base32", morlix.b2a_base32),
    ("z85", morlix.b2a_z85),
    ("base85", morlix.b2a_base85),
])
def test_wrapped_text_is_the_one_line_text_in_lines(format, one_line, wrap, linesep):
    data = bytes(range(256)) * 2
    line = one_line(data)
    sep = linesep.encode()
    lines = sep.join(line[k:k + wrap] for k in range(0, len(line), wrap))
    for newline in (False, True):
        encoder = able(morlix.Encoder, format, wrap=wrap, linesep=linesep, newline=newline)
        expected = lines + (sep if newline else b"")
        assert run_stream(encoder, cut(data, [1, 2, 77, 300, 301])) == ("ok", expected)
        # And back: the strict decoders read the lines when asked to skip them.
        decoder = able(morlix.Decoder, format, skip="lines")
        assert run_stream(decoder, cut(expected, [3, 76, 77, 78, 500])) == ("ok", data)


@pytest.mark.parametrize("change", ["none", "bad character", "line end replaced", "short line", "lone CR"])
@pytest.mark.parametrize("linesep", [b"\n", b"\r\n"])
@pytest.mark.parametrize("format, encode, decode", [
    ("hex", morlix.b2a_hex, morlix.a2b_hex),
    ("base32", morlix.b2a_base32, morlix.a2b_base32),
    ("z85", morlix.b2a_z85, morlix.a2b_z85),
    ("base85", morlix.b2a_base85, morlix.a2b_base85),
    ("base64_strict", lambda d: morlix.b2a_base64(d, newline=False), morlix.a2b_base64_strict),
    ("base64url", morlix.b2a_base64url, morlix.a2b_base64url),
])
def test_lines_of_one_width_with_a_change(format, encode, decode, linesep, change):
    # Text in lines of 76 as encoders write it decodes by whole blocks of lines;
    # a change sends the decoder back to its general path at that line, with the
    # result and fault of the one-shot decoder on the text without line ends.
    line = encode(bytes(random.Random(7).randrange(256) for _ in range(2400)))
    stride = 76 + len(linesep)
    text = bytearray(linesep.join(line[k:k + 76] for k in range(0, len(line), 76)) + linesep)
    mid = len(text) // stride // 2
    if change == "bad character":
        text[mid * stride + 40] = ord("!")
    elif change == "line end replaced":
        text[mid * stride + stride - 1] = ord("!")
    elif change == "short line":
        del text[mid * stride + 3]
    elif change == "lone CR":
        text[mid * stride + 75] = ord("\r")
    text = bytes(text)
    clean, where = bytearray(), []
    for k, c in enumerate(text):
        if c == 10 or (c == 13 and text[k + 1:k + 2] == b"\n"):
            continue
        clean.append(c)
        where.append(k)
    expected = one_shot(decode, bytes(clean))
    if expected[0] == "error":
        if format == "hex":
            # A bad digit is reported at once, an odd count at the last digit.
            bad = [k for k, c in enumerate(clean) if chr(c) not in "0123456789abcdefABCDEF"]
            offset = where[bad[0]] if bad else where[-1]
            message = "Non-hexadecimal digit found" if bad else "Odd-length string"
        else:
            # Offsets in the stream; a fault of the length at its end, naming the
            # count of characters.
            named = message_offset(expected[1])
            message = expected[1]
            if named is None:
                offset = len(text)
            else:
                offset = where[named] if named < len(where) else len(text)
                at = message.rfind(str(named))
                message = message[:at] + str(offset) + message[at + len(str(named)):]
    for level, module in LEVELS.items():
        decoder = module.Decoder(format, skip="lines")
        got = run_stream(decoder, cut(text, [1000, 1001, 2000, 5000]))
        decoder.reset()
        assert run_into(decoder, cut(text, [77, 3000]), 64) == got, level
        if expected[0] == "ok":
            assert got == expected, level
        else:
            assert got[:3] == ("error", message, offset), level


# ------------------------------------------------------------ decoders

@st.composite
def texts(draw, make):
    """Valid text of the format, and now and then a few bytes changed or put in."""
    text = bytearray(make(draw(st.binary(max_size=300))))
    for _ in range(draw(st.integers(0, 2))):
        at = draw(st.integers(0, len(text)))
        byte = draw(st.sampled_from(NOISE))
        if draw(st.booleans()) and at < len(text):
            text[at] = byte
        else:
            text[at:at] = bytes([byte])
    return bytes(text)


@pytest.mark.parametrize("format, decode, options, encode", DECODINGS, ids=DECODING_IDS)
@PROPERTY
@given(data=st.data(), points=st.lists(st.integers(0, 600), max_size=12), level=st.sampled_from(LEVEL_NAMES),
       final_alone=st.booleans())
def test_decoder_in_any_pieces_gives_the_one_shot_result(format, decode, options, encode, data, points, level,
                                                         final_alone):
    text = data.draw(texts(encode))
    module = LEVELS[level]
    decoder = able(module.Decoder, format, **options)
    whole = run_stream(decoder, [text])
    same_as_one_shot(whole, one_shot(decode, text))
    decoder.reset()
    # Every split: the same result, or the same fault at the same place with the
    # same bytes decoded before it.
    assert run_stream(decoder, cut(text, points), final_alone=final_alone) == whole
    decoder.reset()
    assert run_into(decoder, cut(text, points), 64) == whole


@pytest.mark.parametrize("format, decode, options, encode", DECODINGS, ids=DECODING_IDS)
def test_decoder_byte_by_byte(format, decode, options, encode):
    rng = random.Random(format)
    text = encode(bytes(rng.randrange(256) for _ in range(200)))
    decoder = able(morlix.Decoder, format, **options)
    for trial in range(8):
        broken = bytearray(text)
        if trial:
            broken[rng.randrange(len(broken))] = rng.choice(NOISE)
        broken = bytes(broken)
        decoder.reset()
        whole = run_stream(decoder, [broken])
        same_as_one_shot(whole, one_shot(decode, broken))
        decoder.reset()
        assert run_stream(decoder, [broken[k:k + 1] for k in range(len(broken))]) == whole
        # An ASCII str reads as its bytes.
        decoder.reset()
        if broken.isascii():
            assert run_stream(decoder, [broken.decode()]) == whole


@pytest.mark.parametrize("format, text, message", [
    ("base64", b"QQ", "Incorrect padding"),
    ("base64", b"QUJDR", "Invalid base64-encoded string: number of data characters (5) cannot be 1 more "
                         "than a multiple of 4"),
    ("hex", b"abc", "Odd-length string"),
    ("base32", b"NVXXE3DJ", None),
    ("z85", b"Hello", None),
    ("z85", b"HelloWo", "The length of Z85 data (7) is not a multiple of 5"),
    ("ascii85", b"9jqo^B", "Ascii85 data ends in a group of one character, at position 5"),
    ("base85", b"VPa!sWd", None),
    ("base85", b"VPa!s0", "Base85 data ends in a group of one character, at position 5"),
    ("base85", b"VPa!s|Ns", "Base85 group at position 5 is worth more than 2**32 - 1"),
])
def test_final_on_a_partial_group(format, text, message):
    decoder = able(morlix.Decoder, format)
    head = decoder.decode(text)  # not final: a group may be waiting
    if message is None:
        assert head + decoder.decode(b"", final=True) == one_shot(getattr(morlix, {
            "base32": "a2b_base32", "z85": "a2b_z85", "base85": "a2b_base85"}[format]), text)[1]
        return
    with pytest.raises(morlix.Error) as caught:
        decoder.decode(b"", final=True)
    assert str(caught.value) == message
    assert 0 <= caught.value.offset <= len(text)
    if message_offset(message) is not None:
        assert caught.value.offset == message_offset(message)
    # A fault is lasting: the same again until reset().
    with pytest.raises(morlix.Error) as again:
        decoder.decode(b"AAAA")
    assert (str(again.value), again.value.offset) == (message, caught.value.offset)
    decoder.reset()
    assert decoder.decode(b"", final=True) == b""


@pytest.mark.parametrize("make, format, piece", [
    (morlix.Encoder, "base64", b"ab"),
    (morlix.Encoder, "hex", b"\x01"),
    (morlix.Decoder, "base64", b"QUJD"),
    (morlix.Decoder, "hex", b"00"),
])
def test_pieces_after_final(make, format, piece):
    coder = able(make, format)
    call = getattr(coder, "encode" if make is morlix.Encoder else "decode")
    first = call(piece, final=True)
    assert call(b"", final=True) == b""  # an empty end again changes nothing
    with pytest.raises(morlix.Error) as caught:
        call(piece)
    assert caught.value.offset == len(piece)
    assert caught.value.partial == b""
    coder.reset()
    assert call(piece, final=True) == first


def test_decode_into_a_full_buffer_stops_cleanly():
    decoder = morlix.Decoder("base64")
    text = morlix.b2a_base64(bytes(range(200)))
    out = bytearray(10)
    consumed, written = decoder.decode_into(text, out, final=True)
    assert decoder.output_full and 0 < written <= 10 and consumed < len(text)
    assert bytes(out[:written]) == bytes(range(written))
    # With no room at all: nothing taken, nothing written, and it says so.
    assert decoder.decode_into(text[consumed:], bytearray(0), final=True) == (0, 0)
    assert decoder.output_full
    rest = bytearray(300)
    more, count = decoder.decode_into(text[consumed:], rest, final=True)
    assert (more, decoder.output_full) == (len(text) - consumed, False)
    assert bytes(out[:written]) + bytes(rest[:count]) == bytes(range(200))


@pytest.mark.parametrize("format, text, result", [
    ("uu", b"\n" * 3000, bytes(42 * 3000)),  # a lone LF is a line of 42 zero bytes
    ("uu", b"\n" * 40 + b"M" + b"!" * 60 + b"\n", bytes(42 * 40) + b"\x04\x10\x41" * 15),
    ("ascii85", b"z" * 5000 + b"87cURD]", bytes(20000) + b"Hello"),
])
def test_decode_gives_results_longer_than_the_text(format, text, result):
    # decode() starts its result at about the text's size and grows it.
    for final in (False, True):
        decoder = morlix.Decoder(format)
        assert decoder.decode(text, final=final) + decoder.decode(b"", final=True) == result


def test_final_call_short_of_room_is_repeated_with_the_rest():
    encoder = morlix.Encoder("base64")
    out = bytearray(8)
    done = b""
    rest = memoryview(b"abcdefghij")
    while True:
        consumed, written = encoder.encode_into(rest, out, final=True)
        done += out[:written]
        rest = rest[consumed:]
        if not encoder.output_full:
            break
    assert done == morlix.b2a_base64(b"abcdefghij")


@pytest.mark.parametrize("out, error", [
    (b"immutable", TypeError),
    (memoryview(bytearray(16))[::2], TypeError),
    ("text", TypeError),
])
def test_into_refuses_an_output_it_cannot_write(out, error):
    with pytest.raises(error):
        morlix.Decoder("base64").decode_into(b"QUJD", out)


def test_into_takes_any_writable_buffer():
    target = array.array("I", [0, 0, 0])
    assert morlix.Decoder("base64").decode_into("QUJDREVGR0g=", target, final=True) == (12, 8)
    assert target.tobytes()[:8] == b"ABCDEFGH"


@pytest.mark.parametrize("make, format, data, error, text, then, result", [
    (morlix.Decoder, "base64", "Q\u00e9JD", ValueError, "string argument should contain only ASCII characters",
     b"QUJD", b"ABC"),
    (morlix.Decoder, "hex", "\u20ac", ValueError, "string argument should contain only ASCII characters",
     "4142", b"AB"),
    (morlix.Encoder, "base64", "abc", TypeError, None, b"ABC", b"QUJD\n"),
    (morlix.Decoder, "base64", 12, TypeError, None, b"QUJD", b"ABC"),
])
def test_unsuitable_pieces(make, format, data, error, text, then, result):
    coder = make(format)
    call = getattr(coder, "encode" if make is morlix.Encoder else "decode")
    with pytest.raises(error) as caught:
        call(data)
    if text:
        assert str(caught.value) == text
    # Nothing was taken: the stream goes on as if the call had not been made.
    assert call(then, final=True) == result


# ------------------------------------------------------------ options

@pytest.mark.parametrize("wrap, message", [(-1, "wrap must not be negative"), (-(1 << 80), "wrap must not be negative"),
                                           (1 << 80, "wrap must be at most ")])
def test_wrap_out_of_range_says_which_way(wrap, message):
    with pytest.raises(ValueError, match="^" + message):
        morlix.Encoder("base64", wrap=wrap)


@pytest.mark.parametrize("make, args, kwargs, error", [
    (morlix.Encoder, (), {}, TypeError),
    (morlix.Encoder, ("base64", "x"), {}, TypeError),
    (morlix.Encoder, (b"base64",), {}, TypeError),
    (morlix.Encoder, ("base65",), {}, ValueError),
    (morlix.Encoder, ("base64_strict",), {}, ValueError),
    (morlix.Encoder, ("base64",), {"wrap": -1}, ValueError),
    (morlix.Encoder, ("base64",), {"wrap": 7.0}, TypeError),
    (morlix.Encoder, ("base64",), {"wrap": "76"}, TypeError),
    (morlix.Encoder, ("base64",), {"wrap": 1 << 80}, ValueError),
    (morlix.Encoder, ("base64",), {"linesep": "\r"}, ValueError),
    (morlix.Encoder, ("base64",), {"linesep": 10}, TypeError),
    (morlix.Encoder, ("base64",), {"newline": 1.0}, TypeError),
    (morlix.Encoder, ("base64",), {"casefold": True}, TypeError),
    (morlix.Encoder, ("base64",), {"bogus": True}, TypeError),
    (morlix.Encoder, ("hex",), {"adobe": True}, ValueError),
    (morlix.Encoder, ("base64",), {"padding": False}, ValueError),
    (morlix.Encoder, ("uu",), {"wrap": 60}, ValueError),
    (morlix.Encoder, ("uu",), {"name": "a\nb"}, ValueError),
    (morlix.Encoder, ("uu",), {"name": ""}, ValueError),
    (morlix.Encoder, ("uu",), {"name": "n" * 1025}, ValueError),
    (morlix.Encoder, ("uu",), {"name": 5}, TypeError),
    (morlix.Encoder, ("uu",), {"mode": 0o10000}, ValueError),
    (morlix.Encoder, ("uu",), {"mode": -1}, ValueError),
    (morlix.Decoder, ("base64",), {"skip": "everything"}, ValueError),
    (morlix.Decoder, ("base64",), {"skip": 1}, TypeError),
    (morlix.Decoder, ("hex",), {"casefold": True}, ValueError),
    (morlix.Decoder, ("qp",), {"skip": "lines"}, ValueError),
    # Skip values that a format's own rules would not honour.
    (morlix.Decoder, ("ascii85",), {"skip": "nonalphabet"}, ValueError),
    (morlix.Decoder, ("uu",), {"skip": "whitespace"}, ValueError),
    (morlix.Decoder, ("uu",), {"skip": "nonalphabet"}, ValueError),
    (morlix.Decoder, ("base64",), {"wrap": 76}, TypeError),
    (morlix.Decoder, ("base32",), {"casefold": 0.5}, TypeError),
])
def test_unknown_and_unsuitable_options(make, args, kwargs, error):
    if args and isinstance(args[0], str) and kwargs:
        able(make, args[0])  # a format this build streams
    with pytest.raises(error):
        make(*args, **kwargs)


def test_attributes():
    encoder = morlix.Encoder("base64")
    assert encoder.format == "base64" and encoder.output_full is False
    decoder = morlix.Decoder("hex")
    assert (decoder.format, decoder.name, decoder.mode) == ("hex", None, None)
    for name in ("format", "output_full"):
        with pytest.raises(AttributeError):
            setattr(encoder, name, 1)
    with pytest.raises(TypeError):
        type("Sub", (morlix.Encoder,), {})
    if sys.version_info >= (3, 10):  # heap types can be made immutable from 3.10 on
        with pytest.raises(TypeError):
            morlix.Encoder.extra = 1


def test_each_module_object_has_its_own_types():
    from support import fresh_module
    other = fresh_module()
    assert other.Decoder is not morlix.Decoder
    with pytest.raises(other.Error) as caught:
        other.Decoder("hex").decode(b"0", final=True)
    assert not isinstance(caught.value, morlix.Error)


# ------------------------------------------------------------ threads

def test_large_pieces_on_threads():
    data = random.Random(7).getrandbits(8 << 20).to_bytes(1 << 20, "little")
    text = morlix.b2a_base64(data)
    results = {}

    def work(k):
        decoder = morlix.Decoder("base64")
        out = bytearray(len(text))
        consumed, written = decoder.decode_into(text, out, final=True)
        results[k] = (consumed, bytes(out[:written]), morlix.Encoder("base64").encode(data, final=True))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(r == (len(text), data, text) for r in results.values())


def test_one_object_on_two_threads_never_crashes():
    # The lock is released on this piece; a second thread on the same state is
    # refused while the first runs, and everything else goes on.
    decoder = morlix.Decoder("hex")
    text = b"ab" * (1 << 21)
    errors = []

    def work():
        for _ in range(20):
            try:
                decoder.reset()
                decoder.decode(text)
            except RuntimeError as error:
                errors.append(str(error))
            except morlix.Error:
                pass  # the other thread ended the stream between our calls

    threads = [threading.Thread(target=work) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(e == "the stream is in use by another thread" for e in errors)
    decoder.reset()
    assert decoder.decode(b"abcd", final=True) == b"\xab\xcd"


# ------------------------------------------------------------ memory

def test_bytearray_is_free_after_every_call():
    decoder = morlix.Decoder("base64")
    data = bytearray(b"QUJD")
    out = bytearray(8)
    before = sys.getrefcount(data), sys.getrefcount(out)
    decoder.decode_into(data, out)
    with pytest.raises(morlix.Error):
        decoder.decode_into(bytearray(b"Q"), out, final=True)
    decoder.reset()
    decoder.decode(data)
    data.extend(b"\0")  # BufferError if a view were still held
    out.extend(b"\0")
    assert (sys.getrefcount(data), sys.getrefcount(out)) == before


# ------------------------------------------------------------ whole uu files

def sharutils(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        pytest.skip(f"sharutils' {', '.join(missing)} not installed")


UU_DATA = [b"", b"a", b"\0" * 45, bytes(range(256)) * 3 + b"end", b"x" * 44 + b"\n" * 46]


@pytest.mark.parametrize("data", UU_DATA, ids=lambda d: f"{len(d)}-bytes")
def test_uu_files_as_uuencode_writes_them(tmp_path, data):
    sharutils("uuencode")
    encoder = able(morlix.Encoder, "uu", name="f.bin", mode=0o640, backtick=True)
    source = tmp_path / "f.bin"
    source.write_bytes(data)
    source.chmod(0o640)
    theirs = subprocess.run(["uuencode", str(source), "f.bin"], capture_output=True, check=True).stdout
    assert run_stream(encoder, cut(data, [1, 45, 46, 100, 700])) == ("ok", theirs)
    # And back, in any pieces, with the begin line's name and mode.
    decoder = able(morlix.Decoder, "uu", whole_file=True)
    assert (decoder.name, decoder.mode) == (None, None)
    assert run_stream(decoder, cut(theirs, [3, 6, 7, 20, 62, 63, 500])) == ("ok", data)
    assert (decoder.name, decoder.mode) == (b"f.bin", 0o640)


@pytest.mark.parametrize("data", UU_DATA, ids=lambda d: f"{len(d)}-bytes")
def test_uudecode_reads_our_uu_files(tmp_path, data):
    sharutils("uudecode")
    text = run_stream(able(morlix.Encoder, "uu", name="out.bin", mode=0o600), cut(data, [2, 50, 90]))[1]
    coded = tmp_path / "in.uu"
    coded.write_bytes(text)
    target = tmp_path / "decoded.bin"  # a file of ours, never a device
    subprocess.run(["uudecode", "-o", str(target), str(coded)], check=True, capture_output=True)
    assert target.read_bytes() == data
    assert target.stat().st_mode & 0o777 == 0o600
