"""Every codec against a plain Python model of its algorithm, written step by step
from the format's rules, on inputs biased toward the bytes each format treats
specially. Results and errors (class and message) must agree exactly."""
import zlib

import pytest
from hypothesis import given, settings, strategies as st

import morlix
from support import (B64, HQX, a2b_base64, a2b_hqx, a2b_qp, a2b_uu, b2a_base64, b2a_hqx, b2a_qp, b2a_uu,
                     crc_hqx, outcome, rlecode_hqx, rledecode_hqx)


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
