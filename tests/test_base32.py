"""Base32 and its extended-hex form: b2a_base32 and a2b_base32, at every level."""
import os
import random

import pytest
from hypothesis import given, strategies as st

import morlix
from support import LEVELS, agree

STANDARD = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"
HEX = b"0123456789ABCDEFGHIJKLMNOPQRSTUV"
EMULATED = bool(os.environ.get("MORLIX_EMULATED"))


def model_encode(data, alphabet):
    """Five bytes at a time as one 40-bit number, eight five-bit digits of it, and
    the digits a last partial group needs, then padding."""
    out = bytearray()
    for k in range(0, len(data), 5):
        chunk = data[k:k + 5]
        value = int.from_bytes(chunk + bytes(5 - len(chunk)), "big")
        digits = [alphabet[value >> (35 - 5 * j) & 31] for j in range(8)]
        used = (len(chunk) * 8 + 4) // 5
        out += bytes(digits[:used]) + b"=" * (8 - used)
    return bytes(out)


# RFC 4648 section 10.
VECTORS = [
    (b"", b"", b""),
    (b"f", b"MY======", b"CO======"),
    (b"fo", b"MZXQ====", b"CPNG===="),
    (b"foo", b"MZXW6===", b"CPNMU==="),
    (b"foob", b"MZXW6YQ=", b"CPNMUOG="),
    (b"fooba", b"MZXW6YTB", b"CPNMUOJ1"),
    (b"foobar", b"MZXW6YTBOI======", b"CPNMUOJ1E8======"),
]


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("data, standard, hex_form", VECTORS)
def test_rfc_vectors(level, data, standard, hex_form):
    m = LEVELS[level]
    assert m.b2a_base32(data) == standard
    assert m.b2a_base32(data, hex=True) == hex_form
    assert m.a2b_base32(standard) == data
    assert m.a2b_base32(hex_form, hex=True) == data
    assert m.a2b_base32(standard.lower(), casefold=True) == data
    assert m.a2b_base32(hex_form.lower().decode(), hex=True, casefold=True) == data


@given(st.binary(max_size=300), st.booleans())
def test_encoding_matches_the_model_and_decodes_back(data, hex_):
    encoded = morlix.b2a_base32(data, hex=hex_)
    assert encoded == model_encode(data, HEX if hex_ else STANDARD)
    assert morlix.a2b_base32(encoded, hex=hex_) == data


@pytest.mark.parametrize(
    "text, kwargs, message",
    [
        ("MZXW6===x", {}, "Incorrect padding: the length of base32 data (9) is not a multiple of 8"),
        ("MZXW6YQ", {}, "Incorrect padding: the length of base32 data (7) is not a multiple of 8"),
        ("MZXW6YTBOI", {}, "Incorrect padding: the length of base32 data (10) is not a multiple of 8"),
        ("mzxw6===", {}, "Non-base32 character at position 0"),
        ("MZXW6YTBOi======", {}, "Non-base32 character at position 9"),
        ("MZXW 6==", {}, "Non-base32 character at position 4"),
        ("MZXW6==\n", {}, "Incorrect padding at position 5"),  # the run of "=" is cut short
        ("MZXW6YTB\nMZXW6==", {}, "Non-base32 character at position 8"),
        ("MZXW6Y1=", {}, "Non-base32 character at position 6"),  # "1" is not in the alphabet
        ("CPNMUOW=", {"hex": True}, "Non-base32 character at position 6"),  # nor "W" in the other
        ("cpnmu===", {"hex": True}, "Non-base32 character at position 0"),
        # "=" only as the run that ends the last group, after 2, 4, 5 or 7 characters
        ("M=======", {}, "Incorrect padding at position 1"),
        ("MZX=====", {}, "Incorrect padding at position 3"),
        ("MZXW6Y==", {}, "Incorrect padding at position 6"),
        ("========", {}, "Incorrect padding at position 0"),
        ("MZ=A====", {}, "Incorrect padding at position 2"),
        ("MZXW6===MZXW6===", {}, "Incorrect padding at position 5"),
        ("MZXW6YQ=MZXW6===", {}, "Incorrect padding at position 7"),
        # the bits below the last byte are zero in the one encoding there is
        ("MZ======", {}, "Non-zero bits after the data in the character at position 1"),
        ("MZXR====", {}, "Non-zero bits after the data in the character at position 3"),
        ("MZXW7===", {}, "Non-zero bits after the data in the character at position 4"),
        ("MZXW6YR=", {}, "Non-zero bits after the data in the character at position 6"),
        ("MZXW6YTBOJ======", {}, "Non-zero bits after the data in the character at position 9"),
        ("CP======", {"hex": True}, "Non-zero bits after the data in the character at position 1"),
    ],
)
def test_decoding_errors(text, kwargs, message):
    assert agree("a2b_base32", text, **kwargs) == ("Error", message)


def test_every_byte_outside_the_alphabet_is_refused():
    for alphabet, hex_ in [(STANDARD, False), (HEX, True)]:
        for casefold in (False, True):
            accepted = set(alphabet + alphabet.lower()) if casefold else set(alphabet)
            for c in range(256):
                got = agree("a2b_base32", b"ABCDEFGH" + bytes([c]) + b"AAAAAAA", hex=hex_, casefold=casefold)
                if c in accepted:
                    assert isinstance(got, bytes) and len(got) == 10
                elif c == 0x3D:
                    assert got == ("Error", "Incorrect padding at position 8")
                else:
                    assert got == ("Error", "Non-base32 character at position 8"), (c, hex_, casefold)


# Lengths around the vector blocks (40 bytes to 64 characters, and the 8-character
# groups the portable level takes), for every level.
LENGTHS = sorted({n + d for n in [0, 5, 40, 80, 120, 160, 320] for d in range(-5, 6)} - set(range(-5, 0)))


@pytest.mark.parametrize("n", LENGTHS)
def test_levels_agree_on_lengths(n):
    data = random.Random(n).randbytes(n)
    for hex_ in (False, True):
        encoded = agree("b2a_base32", data, hex=hex_)
        assert encoded == model_encode(data, HEX if hex_ else STANDARD)
        assert agree("a2b_base32", encoded, hex=hex_) == data
        assert agree("a2b_base32", encoded.lower(), hex=hex_, casefold=True) == data


def test_levels_agree_on_every_fault_position():
    # One character of a text of several vector blocks changed, at every place (every
    # third under emulation): into a byte outside the alphabet, into "=", and the
    # case of a letter with and without casefold.
    data = random.Random(7).randbytes(203)
    text = morlix.b2a_base32(data)
    for i in range(0, len(text), 3 if EMULATED else 1):
        for c in (b"!", b"=", b"\x80", text[i:i + 1].lower()):
            changed = text[:i] + c + text[i + 1:]
            agree("a2b_base32", changed)
            agree("a2b_base32", changed, casefold=True)
