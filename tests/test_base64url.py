"""URL-safe Base64 (b2a_base64url, a2b_base64url) and the strict classic decoder
(a2b_base64_strict): published vectors, the exact set of texts the strict decoders
accept, every fault with its offset, and every level against the reference."""
import array
import os

import pytest
from hypothesis import given, strategies as st

import morlix
from support import B64, REFERENCE, agree
from test_base64 import RFC_VECTORS

URL = B64[:62] + b"-_"
TO_URL = bytes.maketrans(b"+/", b"-_")
# Swaps the two alphabets' last characters, so that the classic lenient decoder
# reads URL-safe text and skips what only the classic alphabet has.
SWAP = bytes.maketrans(b"-_+/", b"+/-_")

# RFC 4648's, and one of the two characters the alphabets differ in.
VECTORS = RFC_VECTORS + [(b"\xfb\xff\xbf", b"+/+/"), (b"\xfb\xff", b"+/8=")]


@pytest.mark.parametrize("data, classic", VECTORS)
def test_vectors(data, classic):
    padded = classic.translate(TO_URL)
    bare = padded.rstrip(b"=")
    assert morlix.b2a_base64url(data) == bare
    assert morlix.b2a_base64url(data, padding=True) == padded
    assert morlix.a2b_base64url(bare) == data
    assert morlix.a2b_base64url(padded) == data
    assert morlix.a2b_base64url(bare.decode()) == data
    assert morlix.a2b_base64_strict(classic) == data
    assert morlix.a2b_base64_strict(classic.decode()) == data


@given(st.binary(max_size=300))
def test_encoding_is_the_classic_one_in_the_other_alphabet(data):
    padded = morlix.b2a_base64(data, newline=False).translate(TO_URL)
    assert morlix.b2a_base64url(data, padding=True) == padded
    assert morlix.b2a_base64url(data) == padded.rstrip(b"=")
    assert morlix.a2b_base64url(padded) == morlix.a2b_base64url(padded.rstrip(b"=")) == data


def lenient_then_canonical(text, url):
    """What a strict decoder should give for `text`: the lenient decoder's bytes when
    re-encoding them gives `text` back (either form, for URL-safe text), else None."""
    try:
        if url:
            data = morlix.a2b_base64(text.translate(SWAP) + b"=" * (-len(text) % 4))
        else:
            data = morlix.a2b_base64(text)
    except morlix.Error:
        return None
    if url:
        forms = (morlix.b2a_base64url(data), morlix.b2a_base64url(data, padding=True))
    else:
        forms = (morlix.b2a_base64(data, newline=False),)
    return data if text in forms else None


# Few characters, so that texts are often nearly right: values with low bits set and
# clear, both alphabets' last two, the pad and a line end.
near_text = st.lists(st.sampled_from([b"A", b"Q", b"g", b"w", b"B", b"+", b"/", b"-", b"_", b"=", b"\n"]),
                     max_size=14).map(b"".join)


@given(near_text)
def test_strict_decoders_accept_exactly_the_encodings(text):
    for function, url in ((morlix.a2b_base64url, True), (morlix.a2b_base64_strict, False)):
        expected = lenient_then_canonical(text, url)
        try:
            result = function(text)
        except morlix.Error:
            result = None
        assert result == expected, (function.__name__, text)


def test_trailing_bits_are_checked_for_every_last_character():
    for c in URL:
        for text, ok in ((b"Q" + bytes([c]), URL.index(c) & 0x0F == 0), (b"QU" + bytes([c]), URL.index(c) & 0x03 == 0)):
            forms = [(morlix.a2b_base64url, text, text.translate(SWAP)),
                     (morlix.a2b_base64url, text + b"=" * (4 - len(text)), text.translate(SWAP))]
            if c in B64:
                forms.append((morlix.a2b_base64_strict, text + b"=" * (4 - len(text)), text))
            for function, form, classic in forms:
                if ok:
                    assert function(form) == morlix.a2b_base64(classic + b"==")
                else:
                    with pytest.raises(morlix.Error, match=f"^Non-zero trailing bits in the character at offset "
                                                           f"{len(text) - 1}$"):
                        function(form)


# (text, fault of a2b_base64url, fault of a2b_base64_strict); None where it decodes.
FAULTS = [
    (b"QQ", None, "Missing padding: the text ends at offset 2, not at a multiple of 4 characters"),
    (b"QUI", None, "Missing padding: the text ends at offset 3, not at a multiple of 4 characters"),
    (b"QUJDQQ", None, "Missing padding: the text ends at offset 6, not at a multiple of 4 characters"),
    (b"Q", "Invalid length: the last group has one character, at offset 0", "same"),
    (b"QUJDQ", "Invalid length: the last group has one character, at offset 4", "same"),
    (b"QUJD\n", "Invalid character 0x0a at offset 4", "same"),
    (b"QU JD", "Invalid character 0x20 at offset 2", "same"),
    (b"QUJD\xff", "Invalid character 0xff at offset 4", "same"),
    (b"\x00QUJ", "Invalid character 0x00 at offset 0", "same"),
    (b"QUJD+/8=", "Invalid character '+' at offset 4", None),
    (b"QUJD-_8=", None, "Invalid character '-' at offset 4"),
    (b"QUJD.", "Invalid character '.' at offset 4", "same"),
    (b"QU'D", "Invalid character 0x27 at offset 2", "same"),
    (b"=", "Misplaced padding character '=' at offset 0", "same"),
    (b"====", "Misplaced padding character '=' at offset 0", "same"),
    (b"QUJD=", "Misplaced padding character '=' at offset 4", "same"),
    (b"Q===", "Misplaced padding character '=' at offset 1", "same"),
    (b"QQ===", "Misplaced padding character '=' at offset 4", "same"),
    (b"QUI==", "Misplaced padding character '=' at offset 4", "same"),
    (b"QQ=", "Incomplete padding: the text ends at offset 3", "same"),
    (b"QUJDQQ=", "Incomplete padding: the text ends at offset 7", "same"),
    (b"QQ=A", "Data character after padding at offset 3", "same"),
    (b"QQ==QUJD", "Data character after padding at offset 4", "same"),
    (b"QUI=QQ==", "Data character after padding at offset 4", "same"),
    (b"QQ=\n", "Invalid character 0x0a at offset 3", "same"),
    (b"QQ==\n", "Invalid character 0x0a at offset 4", "same"),
    (b"QR==", "Non-zero trailing bits in the character at offset 1", "same"),
    (b"QUL=", "Non-zero trailing bits in the character at offset 2", "same"),
    (b"QUJDQR", "Non-zero trailing bits in the character at offset 5",
     "Missing padding: the text ends at offset 6, not at a multiple of 4 characters"),
    # The first fault is the one named: the bad byte before the bits.
    (b"QR!=", "Invalid character '!' at offset 2", "same"),
]


@pytest.mark.parametrize("text, url_fault, strict_fault", FAULTS)
def test_faults_and_their_offsets(text, url_fault, strict_fault):
    strict_fault = url_fault if strict_fault == "same" else strict_fault
    for function, fault, classic in ((morlix.a2b_base64url, url_fault, text.translate(SWAP)),
                                     (morlix.a2b_base64_strict, strict_fault, text)):
        if fault is None:
            assert function(text) == morlix.a2b_base64(classic + b"==")
            continue
        with pytest.raises(morlix.Error) as caught:
            function(text)
        assert type(caught.value) is morlix.Error and str(caught.value) == fault, function.__name__


def test_what_the_lenient_decoder_takes_the_strict_one_refuses():
    text = morlix.b2a_base64(bytes(range(100)))
    assert morlix.a2b_base64(text) == bytes(range(100))
    with pytest.raises(morlix.Error, match=r"^Invalid character 0x0a at offset 136$"):
        morlix.a2b_base64_strict(text)
    assert morlix.a2b_base64_strict(text[:-1]) == bytes(range(100))


def test_arguments():
    data = b"\xfb\xff"
    assert morlix.b2a_base64url(bytearray(data)) == morlix.b2a_base64url(memoryview(data)) == b"-_8"
    assert morlix.b2a_base64url(array.array("B", data), padding=2) == b"-_8="
    assert morlix.b2a_base64url(data, padding=-1) == b"-_8="
    assert morlix.b2a_base64url(data, padding=0) == b"-_8"
    assert morlix.a2b_base64url(bytearray(b"-_8")) == morlix.a2b_base64url(memoryview(b"x-_8")[1:]) == data
    assert morlix.a2b_base64_strict(array.array("B", b"+/8=")) == data
    for bad in (lambda: morlix.b2a_base64url(data, True), lambda: morlix.b2a_base64url(data, padding=0.0),
                lambda: morlix.b2a_base64url("text"), lambda: morlix.b2a_base64url(data=data),
                lambda: morlix.a2b_base64url(), lambda: morlix.a2b_base64_strict(b"", b"")):
        with pytest.raises(TypeError):
            bad()
    assert morlix.b2a_base64url.__text_signature__ == "($module, data, /, *, padding=False)"
    assert morlix.a2b_base64url.__text_signature__ == "($module, data, /)"
    assert morlix.a2b_base64_strict.__text_signature__ == "($module, data, /)"


# ------------------------------------------------------------ every level

# Lengths around the kernels' blocks (16 to 64 characters, and what a block loop
# leaves to the scalar code at the end).
EDGES = sorted({n + d for n in [0, 12, 16, 24, 28, 32, 48, 64, 96, 128, 192, 256] for d in (-2, -1, 0, 1, 2)}
               - {-1, -2})


@pytest.mark.parametrize("n", EDGES)
def test_levels_agree_at_edge_lengths(n):
    data = bytes((i * 151 + 7) & 0xFF for i in range(n))
    for padding in (False, True):
        text = agree("b2a_base64url", data, padding=padding)
        assert agree("a2b_base64url", text) == data
    classic = REFERENCE.b2a_base64(data, newline=False)
    assert agree("a2b_base64_strict", classic) == data


# One byte changed at every place of a text some blocks long: into each kind of
# fault, or into another alphabet character (which may leave non-zero trailing bits).
@pytest.mark.parametrize("replacement", [b"=", b"\n", b"+", b"-", b"\x80", b"\x00", b"A", b"B"])
def test_levels_agree_on_a_fault_at_every_offset(replacement):
    data = bytes((i * 97 + 3) & 0xFF for i in range(200))
    for name, text in (("a2b_base64url", REFERENCE.b2a_base64url(data)),
                       ("a2b_base64_strict", REFERENCE.b2a_base64(data, newline=False))):
        for at in range(len(text)):
            changed = text[:at] + replacement + text[at + 1:]
            result = agree(name, changed)
            if replacement not in B64 + URL + b"=":
                assert result == ("Error", f"Invalid character 0x{replacement[0]:02x} at offset {at}")


@given(st.binary(max_size=600), st.integers(0, 63), st.booleans())
def test_levels_agree_on_round_trips_at_every_alignment(data, offset, padding):
    view = memoryview(bytearray(offset) + data)[offset:]
    text = agree("b2a_base64url", view, padding=padding)
    moved = memoryview(bytearray(offset) + text)[offset:]
    assert agree("a2b_base64url", moved) == data
    classic = REFERENCE.b2a_base64(data, newline=False)
    assert agree("a2b_base64_strict", memoryview(bytearray(offset) + classic)[offset:]) == data


def test_levels_agree_on_large_inputs():
    data = os.urandom((1 << 20) + 2)
    url = agree("b2a_base64url", data)
    assert agree("a2b_base64url", url) == data
    classic = REFERENCE.b2a_base64(data, newline=False)
    assert agree("a2b_base64_strict", classic) == data
    # Faults found only at the end, after a megabyte of blocks.
    assert agree("a2b_base64url", url + b"=") == ("Error", f"Misplaced padding character '=' at offset {len(url)}")
    assert agree("a2b_base64_strict", classic + b"\n") == (
        "Error", f"Invalid character 0x0a at offset {len(classic)}")
    assert agree("a2b_base64url", url[:1000] + b"+" + url[1001:]) == ("Error", "Invalid character '+' at offset 1000")
    # A fault among the last blocks, which large inputs take with blocks of their own.
    for at in range(len(classic) - 70, len(classic) - 1, 3):
        assert agree("a2b_base64_strict", classic[:at] + b"=" + classic[at + 1:])[0] == "Error"
