"""a2b_qp: escapes, soft line breaks, malformed sequences and header mode."""
import pytest
from hypothesis import given, strategies as st

import morlix


@pytest.mark.parametrize(
    "encoded, header, decoded",
    [
        (b"", 0, b""),
        # Escapes, digits of either case, mixed within one escape.
        (b"=41", 0, b"A"),
        (b"=3d=3D=3D", 0, b"==="),
        (b"=5f", 0, b"_"),
        (b"=0a=0D", 0, b"\n\r"),
        (b"=aF=Fa=ff=00", 0, b"\xaf\xfa\xff\x00"),
        (b"\xff=41", 0, b"\xffA"),
        (b"a=41b=42c", 0, b"aAbBc"),
        # Soft line breaks vanish; line ends without "=" are copied as they are.
        (b"a=\nb", 0, b"ab"),
        (b"a=\r\nb", 0, b"ab"),
        (b"=\n\n", 0, b"\n"),
        (b"a\r\nb\nc\rd", 0, b"a\r\nb\nc\rd"),
        (b"=\n=\r\n=\n", 0, b""),
        # "=" CR is a soft line break of its own: it takes the CR and at most one LF.
        (b"a=\rxyz\nb", 0, b"axyz\nb"),
        (b"a=\rxyz", 0, b"axyz"),
        (b"=\r", 0, b""),
        (b"=\r\r\n", 0, b"\r\n"),
        (b"line one=\rline two=\rend", 0, b"line oneline twoend"),
        (b"=\r\n\n", 0, b"\n"),
        # A final "=" is dropped.
        (b"=", 0, b""),
        (b"a=", 0, b"a"),
        (b"a==", 0, b"a="),
        # "==" gives one "="; the byte after it is not part of an escape.
        (b"==", 0, b"="),
        (b"==41", 0, b"=41"),
        # Malformed sequences keep their "=" and the bytes after it.
        (b"=4", 0, b"=4"),
        (b"=4g", 0, b"=4g"),
        (b"=g4", 0, b"=g4"),
        (b"=G0", 0, b"=G0"),
        (b"= \r\n", 0, b"= \r\n"),
        (b"=\t\n", 0, b"=\t\n"),
        (b"=\xff\xff", 0, b"=\xff\xff"),
        (b"=4=41", 0, b"=4A"),
        # White space is never trimmed.
        (b"a  \r\nb\t\n", 0, b"a  \r\nb\t\n"),
        # Header mode.
        (b"a_b", 0, b"a_b"),
        (b"a_b", 1, b"a b"),
        (b"=_", 1, b"= "),
        (b"=5F", 1, b"_"),
        (b"__=20", 1, b"   "),
        (b"a_b", -1, b"a b"),
        (b"a_b", 2, b"a b"),
    ],
)
def test_decode(encoded, header, decoded):
    assert morlix.a2b_qp(encoded, header) == decoded


def test_accepts_str_and_any_contiguous_buffer():
    assert morlix.a2b_qp("=41_", header=True) == b"A "
    assert morlix.a2b_qp("=41_", True) == b"A "
    for data in [bytearray(b"=41_"), memoryview(b"=41_"), memoryview(b"xx=41_")[2:]]:
        assert morlix.a2b_qp(data) == b"A_"
    assert morlix.a2b_qp(data=b"a_b", header=1) == b"a b"
    with pytest.raises(ValueError, match="^string argument should contain only ASCII characters$"):
        morlix.a2b_qp("=41\u00e9")


def test_reads_nothing_past_the_end():
    # The byte after the slice would complete the escape.
    assert morlix.a2b_qp(memoryview(b"=4F")[:2]) == b"=4"
    assert morlix.a2b_qp(memoryview(b"a=\r\n")[:3]) == b"a"


def test_result_is_a_fresh_bytes_object():
    data = bytearray(b"plain text")
    result = morlix.a2b_qp(data)
    assert type(result) is bytes and result == b"plain text"
    data[0:1] = b"X"
    assert result == b"plain text"


def test_long_input():
    # Far beyond any small-buffer optimisation of the result.
    encoded = b"=41=\r\n_b=3d=\n" * 50_000
    assert morlix.a2b_qp(encoded) == b"A_b=" * 50_000
    assert morlix.a2b_qp(encoded, header=True) == b"A b=" * 50_000


# Bytes that make no escape of their own, and pieces that form escapes or breaks.
QP_PIECES = st.one_of(
    st.sampled_from([b"=", b"_", b"\r", b"\n", b"=\r", b"=\n", b"=\r\n", b"=4", b"=41", b"=f", b"=fG"]),
    st.binary(max_size=4),
)


@given(st.lists(QP_PIECES, max_size=50).map(b"".join), st.booleans())
def test_output_never_longer_than_input(data, header):
    assert len(morlix.a2b_qp(data, header)) <= len(data)


@given(st.binary().map(lambda b: b.replace(b"=", b"")))
def test_text_without_equals_sign_is_copied(data):
    assert morlix.a2b_qp(data) == data
    assert morlix.a2b_qp(data, header=True) == data.replace(b"_", b" ")
