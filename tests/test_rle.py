"""BinHex 4 run-length coding with the marker byte 0x90."""
import inspect
import itertools

import pytest
from hypothesis import given, strategies as st

import morlix
from support import agree

pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

h = bytes.fromhex


def short(value):
    """A readable test id for a byte string of any length."""
    return value.hex() if len(value) <= 12 else f"{value[:3].hex()}..{len(value)}"


@pytest.mark.parametrize(
    "data, expected",
    [
        (b"", b""),
        (h("41414141"), h("419004")),
        (h("414141"), h("414141")),
        (h("4141"), h("4141")),
        (h("414141414142"), h("41900542")),
        (bytes(5), h("009005")),
        (h("90") * 5, h("9000") * 5),
        (h("41429043"), h("4142900043")),
        (h("41") * 255, h("4190ff")),
        (h("41") * 256, h("4190ff41")),
        (h("41") * 258, h("4190ff414141")),
        (h("41") * 259, h("4190ff419004")),
        (h("41") * 300, h("4190ff41902d")),
        (h("41") * 510, h("4190ff4190ff")),
        (h("41414141 90909090"), h("419004 9000 9000 9000 9000")),
        (h("42424242 41414141"), h("429004 419004")),
    ],
    ids=short,
)
def test_encode(data, expected):
    assert morlix.rlecode_hqx(data) == expected


@pytest.mark.parametrize(
    "data, expected",
    [
        (b"", b""),
        (h("41"), h("41")),
        (h("9000"), h("90")),
        (h("419000"), h("4190")),
        (h("419001"), h("41")),
        (h("419002"), h("4141")),
        (h("41900542"), h("4141414141 42")),
        (h("4190ff"), h("41") * 255),
        (h("90009004"), h("90") * 4),  # the escaped 0x90 is the byte repeated
        (h("5190049004"), h("51") * 7),  # so is the last copy of a repeat
        (h("4190ff902d"), h("41") * 299),
        (h("41900190009003"), h("41909090")),
        (h("9000900190019002"), h("9090")),
    ],
    ids=short,
)
def test_decode(data, expected):
    assert morlix.rledecode_hqx(data) == expected


@pytest.mark.parametrize(
    "data, exception, message",
    [
        (h("90"), morlix.Incomplete, ""),
        (h("4190"), morlix.Incomplete, ""),
        (h("41900590"), morlix.Incomplete, ""),
        (h("9005"), morlix.Error, "Orphaned RLE code at start"),
        (h("9001"), morlix.Error, "Orphaned RLE code at start"),
        (h("90ff41"), morlix.Error, "Orphaned RLE code at start"),
        (h("9005") + h("41") * 10 + h("90"), morlix.Error, "Orphaned RLE code at start"),
    ],
)
def test_decode_errors(data, exception, message):
    buffer = bytearray(data)
    with pytest.raises(exception) as caught:
        morlix.rledecode_hqx(buffer)
    assert type(caught.value) is exception
    assert str(caught.value) == message
    buffer.append(0)  # the view was released


def test_large_expansion():
    data = h("4190ff") * 1000 + h("9000") + h("90ff") * 1000
    assert morlix.rledecode_hqx(data) == h("41") * 255000 + h("90") * 254001


# Streams that grow past twice their length, the room the decoder starts with, at
# different points: before and after the output fills the interpreter writer's inline
# buffer (512 bytes), with literals before the growth and after it.
@pytest.mark.parametrize("before", [1, 63, 200, 511, 600, 3000])
@pytest.mark.parametrize("repeats", [1, 3, 40])
def test_decode_outgrowing_the_first_guess(before, repeats):
    literals = bytes((i * 37 + 1) % 256 for i in range(before)).replace(b"\x90", b"\x91")
    data = literals + h("90ff") * repeats + b"tail" * 30
    expected = literals + literals[-1:] * (254 * repeats) + b"tail" * 30
    assert morlix.rledecode_hqx(data) == expected == reference_decoding(data)
    # A fault met only after the output has grown: a marker without its count.
    with pytest.raises(morlix.Incomplete):
        morlix.rledecode_hqx(data + h("90"))


# Items of a coded stream, as the encoder makes them: runs of one byte, 0x90 included.
runs = st.lists(st.tuples(st.sampled_from([0x00, 0x41, 0x90, 0xFF]), st.integers(1, 600)), max_size=12)


def joined(pieces):
    return b"".join(bytes([byte]) * count for byte, count in pieces)


def reference_encoding(data):
    """Each maximal run on its own: 0x90 always escaped, other runs in pieces of
    255 from the front, pieces of four or more as byte, 0x90, count."""
    out = bytearray()
    for byte, group in itertools.groupby(data):
        count = len(list(group))
        if byte == 0x90:
            out += h("9000") * count
            continue
        while count:
            piece = min(count, 255)
            out += bytes([byte, 0x90, piece]) if piece > 3 else bytes([byte]) * piece
            count -= piece
    return bytes(out)


@given(st.one_of(st.binary(), runs.map(joined)))
def test_encoding_is_canonical(data):
    assert morlix.rlecode_hqx(data) == reference_encoding(data)


@given(st.one_of(st.binary(), runs.map(joined)))
def test_round_trip(data):
    assert morlix.rledecode_hqx(morlix.rlecode_hqx(data)) == data


def reference_decoding(data):
    """None for a stream that is refused, else its decoding."""
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] != 0x90:
            out.append(data[i])
            i += 1
            continue
        if i + 1 == len(data):
            return None
        count = data[i + 1]
        if count == 0:
            out.append(0x90)
        elif not out:
            return None
        else:
            out += out[-1:] * (count - 1)
        i += 2
    return bytes(out)


# Streams rich in markers, so that escapes, repeats and their mixtures all occur.
STREAM_TOKENS = [b"A", b"\x90", b"\x00", b"\x01", b"\x02", b"\xff", b"\x90\x00"]
streams = st.lists(st.sampled_from(STREAM_TOKENS)).map(b"".join)


def lead(n):
    """n literals, no two alike in a row and none 0x90."""
    return bytes((i * 7 + 1) % 0x90 for i in range(n))


# Items at every place of the 64-byte blocks the decoder reads (the count of an item
# that starts on a block's last byte is the next block's first), rows of escapes and
# of 0x90 counts across blocks.
DECODER_ITEMS = [h("9005"), h("9000"), h("9001"), h("9090"), h("9000") * 40, h("90ff90ff"),
                 h("9000") * 3 + h("9004"), h("90909000")]


@pytest.mark.parametrize("offset", range(70))
def test_decode_items_at_every_place_of_a_block(offset):
    for item in DECODER_ITEMS:
        data = b"Z" + lead(offset) + item + b"tail" * 40
        assert morlix.rledecode_hqx(data) == reference_decoding(data), item.hex()


# Rows of 0x90 and runs on both sides of the sizes that the encoders measure at once
# (8 and 16 bytes, 32 escapes, one and two 64-byte blocks) and of the longest run,
# after stretches of every length up to past two blocks, with enough after them for
# the block walk.
ENCODER_ITEMS = [b"A" * 3, b"A" * 4, b"A" * 15, b"A" * 16, b"A" * 17, b"A" * 63, b"A" * 65, b"A" * 128,
                 b"A" * 129, b"A" * 200, b"A" * 255, b"A" * 256, b"A" * 300,
                 b"\x90" * 7, b"\x90" * 9, b"\x90" * 17, b"\x90" * 32, b"\x90" * 33, b"\x90" * 40, b"\x90" * 130]


@pytest.mark.parametrize("offset", range(140))
def test_encode_items_after_stretches_of_every_length(offset):
    for item in ENCODER_ITEMS:
        data = lead(offset) + item + b"xyz" * 70
        encoded = agree("rlecode_hqx", data)
        assert encoded == reference_encoding(data), item[:1].hex() + str(len(item))
        assert morlix.rledecode_hqx(encoded) == data


@given(st.one_of(st.binary(), streams, st.lists(st.sampled_from(STREAM_TOKENS), min_size=40, max_size=400).map(b"".join)))
def test_decode_any_stream(data):
    expected = reference_decoding(data)
    if expected is None:
        with pytest.raises((morlix.Error, morlix.Incomplete)):
            morlix.rledecode_hqx(data)
    else:
        assert morlix.rledecode_hqx(data) == expected


def test_docstrings():
    assert morlix.rlecode_hqx.__doc__ == "Binhex RLE-code binary data."
    assert morlix.rledecode_hqx.__doc__ == "Decode hexbin RLE-coded string."
    for function in (morlix.rlecode_hqx, morlix.rledecode_hqx):
        assert list(inspect.signature(function).parameters) == ["data"]
