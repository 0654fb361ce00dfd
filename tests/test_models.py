"""Every codec against a plain Python model of its algorithm, written step by step
from the format's rules, on inputs biased toward the bytes each format treats
specially. Results and errors (class and message) must agree exactly."""
import warnings
import zlib

import pytest
from hypothesis import given, settings, strategies as st

import morlix

B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
HQX = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"
HEXDIGITS = b"0123456789abcdefABCDEF"


class ModelError(Exception):
    def __init__(self, cls, message):
        super().__init__(cls, message)
        self.cls, self.message = cls, message


def fail(cls, message):
    raise ModelError(cls, message)


# ------------------------------------------------------------------- models

def b2a_base64(data, newline=True):
    out = bytearray()
    for k in range(0, len(data), 3):
        chunk = data[k:k + 3]
        group = int.from_bytes(chunk + bytes(3 - len(chunk)), "big")
        chars = [B64[group >> shift & 63] for shift in (18, 12, 6, 0)]
        out += bytes(chars[:len(chunk) + 1]) + b"=" * (3 - len(chunk))
    return bytes(out + (b"\n" if newline else b""))


def a2b_base64(data):
    out, position, leftover, pads = bytearray(), 0, 0, 0
    for c in data:
        if c == 0x3D:
            pads += 1
            continue
        v = B64.find(bytes([c]))
        if v < 0:
            continue
        pads = 0
        if position == 0:
            leftover = v
        elif position == 1:
            out.append(leftover << 2 | v >> 4)
            leftover = v & 0x0F
        elif position == 2:
            out.append(leftover << 4 | v >> 2)
            leftover = v & 0x03
        else:
            out.append(leftover << 6 | v)
        position = (position + 1) % 4
    if position == 1:
        fail(morlix.Error, "Invalid base64-encoded string: number of data characters "
             f"({len(out) // 3 * 4 + 1}) cannot be 1 more than a multiple of 4")
    if position in (2, 3) and position + pads <= 3:
        fail(morlix.Error, "Incorrect padding")
    return bytes(out)


def six_bit_groups(data, fill):
    """Each started group of three bytes as four six-bit values, zero-filled."""
    for k in range(0, len(data), 3):
        chunk = data[k:k + 3]
        group = int.from_bytes(chunk + bytes(3 - len(chunk)), "big")
        for shift in range(18, -6, -6)[:fill(len(chunk))]:
            yield group >> shift & 63


def b2a_uu(data, backtick=False):
    if len(data) > 45:
        fail(morlix.Error, "At most 45 bytes at once")
    out = bytearray([0x60 if backtick and not data else 0x20 + len(data)])
    for v in six_bit_groups(data, lambda _: 4):
        out.append(0x60 if backtick and v == 0 else 0x20 + v)
    return bytes(out + b"\n")


def a2b_uu(data):
    length = ((data[0] if data else 0) - 0x20) & 0x3F
    out, position, remaining, bits, pending = bytearray(), 1, len(data) - 1, 0, 0
    while len(out) < length:
        v = 0
        if remaining > 0:
            c = data[position]
            if c in b"\r\n":
                v = 0
            elif 0x20 <= c <= 0x60:
                v = (c - 0x20) & 0x3F
            else:
                fail(morlix.Error, "Illegal char")
        position, remaining = position + 1, remaining - 1
        bits, pending = bits << 6 | v, pending + 6
        if pending >= 8:
            pending -= 8
            out.append(bits >> pending & 0xFF)
            bits &= (1 << pending) - 1
    for c in data[position:] if remaining > 0 else b"":
        if c not in b" `\r\n":
            fail(morlix.Error, "Trailing garbage")
    return bytes(out)


def b2a_hqx(data):
    return bytes(HQX[v] for v in six_bit_groups(data, lambda n: n + 1))


def a2b_hqx(data):
    out, bits, pending, done = bytearray(), 0, 0, 0
    for c in data:
        if c in b"\r\n":
            continue
        if c == 0x3A:
            done = 1
            break
        v = HQX.find(bytes([c]))
        if v < 0:
            fail(morlix.Error, "Illegal char")
        bits, pending = bits << 6 | v, pending + 6
        if pending >= 8:
            pending -= 8
            out.append(bits >> pending & 0xFF)
            bits &= (1 << pending) - 1
    if not done and pending:
        fail(morlix.Incomplete, "String has incomplete number of bytes")
    return bytes(out), done


def rlecode_hqx(data):
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        if b == 0x90:
            out += b"\x90\x00"
            i += 1
            continue
        e = i + 1
        while e < len(data) and data[e] == b and e < i + 255:
            e += 1
        if e - i > 3:
            out += bytes([b, 0x90, e - i])
            i = e
        else:
            out.append(b)
            i += 1
    return bytes(out)


def rledecode_hqx(data):
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        i += 1
        if b != 0x90:
            out.append(b)
            continue
        if i == len(data):
            fail(morlix.Incomplete, "")
        count = data[i]
        i += 1
        if count == 0:
            out.append(0x90)
        elif i == 2:
            fail(morlix.Error, "Orphaned RLE code at start")
        else:
            out += bytes([out[-1]]) * (count - 1)
    return bytes(out)


def crc_hqx(data, crc):
    crc &= 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def a2b_qp(data, header=False):
    out, i, n = bytearray(), 0, len(data)
    while i < n:
        b = data[i]
        i += 1
        if b == 0x3D:
            if i == n:
                break
            d = data[i]
            if d == 0x0A:
                i += 1
            elif d == 0x0D:  # a soft line break of its own, with one LF after it
                i += 1
                if i < n and data[i] == 0x0A:
                    i += 1
            elif d == 0x3D:
                out.append(0x3D)
                i += 1
            elif i + 1 < n and d in HEXDIGITS and data[i + 1] in HEXDIGITS:
                out.append(int(data[i:i + 2], 16))
                i += 2
            else:
                out.append(0x3D)
        elif header and b == 0x5F:
            out.append(0x20)
        else:
            out.append(b)
    return bytes(out)


def b2a_qp(data, quotetabs=False, istext=True, header=False):
    n = len(data)
    lf = data.find(b"\n")
    line_break = b"\r\n" if lf > 0 and data[lf - 1] == 0x0D else b"\n"

    def must_encode(i, line):
        b, last = data[i], i + 1 == n
        return (b > 126 or b == 0x3D or (header and b == 0x5F)
                or (b == 0x2E and line == 0 and (last or data[i + 1] in (0, 10, 13)))
                or (not istext and b in (10, 13))
                or (b in (9, 32) and last)
                or (b < 33 and b not in (10, 13) and (quotetabs or b not in (9, 32))))

    out, line, i = bytearray(), 0, 0
    while i < n:
        b = data[i]
        if must_encode(i, line):
            if line + 3 >= 76:
                out += b"=" + line_break
                line = 0
            out += b"=%02X" % b
            line += 3
            i += 1
        elif istext and (b == 10 or (b == 13 and i + 1 < n and data[i + 1] == 10)):
            line = 0
            if out and out[-1] in (9, 32):
                out[-1:] = b"=%02X" % out[-1]
            out += line_break
            i += 2 if b == 13 else 1
        else:
            if i + 1 != n and data[i + 1] != 10 and line + 1 >= 76:
                out += b"=" + line_break
                line = 0
            line += 1
            out.append(0x5F if header and b == 0x20 else b)
            i += 1
    return bytes(out)


# -------------------------------------------------------------- comparison

def outcome(function, *args, **kwargs):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            return "ok", function(*args, **kwargs)
    except ModelError as error:
        return error.cls, error.message
    except (morlix.Error, morlix.Incomplete) as error:
        return type(error), str(error)


def agree(name, model, *args, **kwargs):
    assert outcome(getattr(morlix, name), *args, **kwargs) == outcome(model, *args, **kwargs)


def biased(special, max_size=200):
    """Byte strings mostly made of the given bytes, with runs and any byte now and then."""
    piece = st.one_of(
        st.sampled_from(special).map(lambda c: bytes([c])),
        st.tuples(st.sampled_from(special), st.integers(1, 90)).map(lambda p: bytes([p[0]]) * p[1]),
        st.binary(min_size=1, max_size=3),
    )
    return st.lists(piece, max_size=max_size // 4).map(b"".join)


flags = st.integers(-2, 2)
examples = settings(max_examples=400, deadline=None)


@examples
@given(biased(B64[:8] + B64[-4:] + b"=\n \x00\xff-_*"))
def test_a2b_base64(data):
    agree("a2b_base64", a2b_base64, data)


@examples
@given(st.binary(max_size=300), flags)
def test_b2a_base64(data, newline):
    agree("b2a_base64", b2a_base64, data, newline=newline)


@examples
@given(biased(bytes(range(0x1E, 0x63)) + b"\r\n\x00\xff`"))
def test_a2b_uu(data):
    agree("a2b_uu", a2b_uu, data)


@examples
@given(st.binary(max_size=50), flags)
def test_b2a_uu(data, backtick):
    agree("b2a_uu", b2a_uu, data, backtick=backtick)


@examples
@given(biased(HQX[:6] + HQX[-6:] + b":\r\n.\xff"))
def test_a2b_hqx(data):
    agree("a2b_hqx", a2b_hqx, data)


@examples
@given(st.binary(max_size=300))
def test_b2a_hqx(data):
    agree("b2a_hqx", b2a_hqx, data)


@examples
@given(biased(b"\x90\x00\x01\x02\x03\x04\xffAB"))
def test_rle(data):
    agree("rlecode_hqx", rlecode_hqx, data)
    agree("rledecode_hqx", rledecode_hqx, data)


@examples
@given(st.binary(max_size=3000), st.integers(-(2**33), 2**33))
def test_checksums(data, start):
    assert morlix.crc_hqx(data, start) == crc_hqx(data, start)
    assert morlix.crc32(data, start) == zlib.crc32(data, start & 0xFFFFFFFF)


@examples
@given(biased(b"=\r\n_ \taF0g9.", max_size=400), flags)
def test_a2b_qp(data, header):
    agree("a2b_qp", a2b_qp, data, header=header)


@examples
@given(biased(b"a .=_\t\r\n\x00\xff~!", max_size=600), flags, flags, flags)
def test_b2a_qp(data, quotetabs, istext, header):
    agree("b2a_qp", b2a_qp, data, quotetabs=quotetabs, istext=istext, header=header)
    agree("b2a_qp", b2a_qp, data, quotetabs, istext, header)


@pytest.mark.parametrize("name, model", [("a2b_qp", a2b_qp), ("a2b_base64", a2b_base64)])
def test_models_read_str_like_bytes(name, model):
    for text in ["", "QUJD", "a=41_=\r\nb", "QQ=\n="]:
        assert getattr(morlix, name)(text) == model(text.encode())
