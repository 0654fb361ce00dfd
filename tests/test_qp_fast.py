"""The quoted-printable kernels of every level against the reference cores and
against the step-by-step models: long inputs, plain runs around the line limit with
a special byte at every position, densely escaped text."""
import itertools

import pytest
from hypothesis import given, settings, strategies as st

import morlix
from support import a2b_qp as model_a2b_qp, agree, b2a_qp as model_b2a_qp

ALL_FLAGS = [
    {"quotetabs": q, "istext": t, "header": h} for q, t, h in itertools.product([0, 1], repeat=3)
]
SPECIALS = [b"=", b" ", b"\t", b"\r", b"\n", b"\r\n", b".", b"_", b"\x00", b"\xff", b" \n", b"\t\r\n", b".\n", b"=\r\n"]


@pytest.mark.parametrize("flags", ALL_FLAGS, ids=lambda f: "q{quotetabs}t{istext}h{header}".format(**f))
@pytest.mark.parametrize("filler", [b"a", b"ab c.d\te_f"], ids=["letters", "mixed"])
def test_special_byte_at_every_position_of_a_long_line(flags, filler):
    for special in SPECIALS:
        for length in range(60, 160):
            for tail in (b"", b"\n", b"a" * 80):
                data = (filler * 160)[:length] + special + tail
                assert agree("b2a_qp", data, **flags) == model_b2a_qp(data, **flags), (special, length, tail)
                assert agree("a2b_qp", data, flags["header"]) == model_a2b_qp(data, flags["header"])


# Lines of plain text of any length up to a few times the limit, with the bytes that
# need attention sprinkled in and either line end.
WORDS = st.sampled_from([b"a", b"word", b"ab.cd", b"x" * 40, b" ", b"\t", b".", b"=", b"_", b"\x00", b"\xe9", b"\r"])
LINES = st.lists(WORDS, max_size=60).map(b"".join)
TEXT = st.tuples(st.lists(LINES, max_size=30), st.sampled_from([b"\n", b"\r\n"]), st.booleans()).map(
    lambda parts: parts[1].join(parts[0]) + (parts[1] if parts[2] else b"")
)
FLAGS = st.sampled_from(ALL_FLAGS)


@settings(max_examples=300, deadline=None)
@given(TEXT, FLAGS)
def test_encoder_on_long_text(data, flags):
    assert agree("b2a_qp", data, **flags) == model_b2a_qp(data, **flags)


@settings(max_examples=300, deadline=None)
@given(st.binary(min_size=0, max_size=3000), FLAGS)
def test_encoder_on_random_bytes(data, flags):
    assert agree("b2a_qp", data, **flags) == model_b2a_qp(data, **flags)


# Escapes of every kind, malformed ones, soft line breaks and plain stretches long
# enough to be scanned.
QP_TEXT = st.lists(
    st.one_of(
        st.sampled_from([b"=", b"==", b"=41", b"=e9", b"=Fg", b"=4", b"=\n", b"=\r\n", b"=\r", b"_", b"\r\n", b"\n"]),
        st.integers(0, 70).map(lambda k: b"plain text, " * (k // 12) + b"p" * (k % 12)),
        st.binary(max_size=6),
    ),
    max_size=80,
).map(b"".join)


@settings(max_examples=400, deadline=None)
@given(QP_TEXT, st.booleans())
def test_decoder_on_escaped_text(data, header):
    assert agree("a2b_qp", data, header) == model_a2b_qp(data, header)


@settings(max_examples=100, deadline=None)
@given(st.binary(max_size=5000), FLAGS)
def test_decoder_on_encoded_random_bytes(data, flags):
    agree("a2b_qp", agree("b2a_qp", data, **flags), flags["header"])


def test_large_inputs_agree():
    # Beyond every block and probe length, with the tail of the input in every
    # position relative to a 16-byte block.
    prose = b"The quick brown fox jumps over the lazy dog. " * 2
    for extra in range(17):
        for line_end in (b"\n", b"\r\n"):
            data = (prose[:70] + line_end) * 3000 + prose[:extra]
            for flags in ALL_FLAGS:
                agree("a2b_qp", agree("b2a_qp", data, **flags), flags["header"])


def test_reference_module_has_the_same_namespace(reference):
    assert sorted(vars(reference)) == sorted(vars(morlix))
