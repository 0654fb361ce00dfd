"""b2a_qp: what gets encoded, where soft line breaks go, line ends in text mode,
and the round trip through a2b_qp."""
import re

import pytest
from hypothesis import given, settings, strategies as st

import morlix


def a(count):
    return b"a" * count


# (input, keyword flags, output)
CASES = [
    (b"", {}, b""),
    # Soft line breaks: at 75 characters, never before the last byte.
    (a(100), {}, a(75) + b"=\n" + a(25)),
    (b"x" * 200, {}, b"x" * 75 + b"=\n" + b"x" * 75 + b"=\n" + b"x" * 50),
    (a(75), {}, a(75)),
    (a(76), {}, a(76)),
    (a(77), {}, a(75) + b"=\n" + b"aa"),
    (a(151), {}, a(75) + b"=\n" + a(76)),
    (a(152), {}, a(75) + b"=\n" + a(75) + b"=\n" + b"aa"),
    # A copied byte followed by LF gets no soft line break; followed by CR it does.
    (a(75) + b"\n", {}, a(75) + b"\n"),
    (a(76) + b"\n", {}, a(76) + b"\n"),
    (a(77) + b"\n", {}, a(75) + b"=\n" + b"aa\n"),
    (a(76) + b"\r\n", {}, a(75) + b"=\r\n" + b"a\r\n"),
    (a(75) + b"\r\n", {}, a(75) + b"\r\n"),
    (a(76) + b"\nb", {}, a(76) + b"\nb"),
    # Encoded bytes: a soft line break once the line holds 73 characters.
    (a(72) + b"=", {}, a(72) + b"=3D"),
    (a(73) + b"=", {}, a(73) + b"=\n=3D"),
    (a(74) + b"\x00", {}, a(74) + b"=\n=00"),
    (a(72) + b"=b", {}, a(72) + b"=3Db"),
    (a(72) + b"=bc", {}, a(72) + b"=3D=\nbc"),
    (a(72) + b"==", {}, a(72) + b"=3D=\n=3D"),
    (a(70) + b"\xff\xff", {}, a(70) + b"=FF=\n=FF"),
    (b"\xff" * 26, {}, b"=FF" * 25 + b"=\n=FF"),
    (a(73) + b"=" + a(80), {}, a(73) + b"=\n=3D" + a(72) + b"=\n" + a(8)),
    # Trailing white space before a line end is protected, the last blank only.
    (b"a \n", {}, b"a=20\n"),
    (b"a\t\n", {}, b"a=09\n"),
    (b"a  \n", {}, b"a =20\n"),
    (b" \n", {}, b"=20\n"),
    (b"a \r\n", {}, b"a=20\r\n"),
    (b"a \t\n", {}, b"a =09\n"),
    (b"a \nb \nc", {}, b"a=20\nb=20\nc"),
    (b"a \r\r\n", {}, b"a \r\r\n"),
    # ... which can make a line longer than 76 characters.
    (a(74) + b" \n", {}, a(74) + b"=20\n"),
    (a(75) + b" \n", {}, a(75) + b"=20\n"),
    (a(73) + b" \n", {}, a(73) + b"=20\n"),
    # White space at the end of the data is encoded; inside a line it is copied.
    (b"a ", {}, b"a=20"),
    (b"a\t", {}, b"a=09"),
    (b"a b", {}, b"a b"),
    (b"\t\tx", {}, b"\t\tx"),
    (a(73) + b" ", {}, a(73) + b"=\n=20"),
    (a(74) + b"  ", {}, a(74) + b" =\n=20"),
    # Dots alone at the start of a line.
    (b".\n", {}, b"=2E\n"),
    (b".", {}, b"=2E"),
    (b"a\n.\nb", {}, b"a\n=2E\nb"),
    (b".\x00", {}, b"=2E=00"),
    (b".\r", {}, b"=2E\r"),
    (b".\r\n", {}, b"=2E\r\n"),
    (b".a", {}, b".a"),
    (b".\x01", {}, b".=01"),
    (b"a.", {}, b"a."),
    (b"..\n", {}, b"..\n"),
    (a(75) + b".\r\n", {}, a(75) + b"=\r\n.\r\n"),
    (b".\n", {"istext": 0}, b"=2E=0A"),
    # Header mode.
    (b"a b_c", {"header": 1}, b"a_b=5Fc"),
    (b"_ _", {"header": 1}, b"=5F_=5F"),
    (b" ", {"header": 1}, b"=20"),
    (b"a \n", {"header": 1}, b"a_\n"),
    (b"a\tb", {"header": 1}, b"a\tb"),
    (b"a\t\n", {"header": 1}, b"a=09\n"),
    (b"a b", {"header": 1, "quotetabs": 1}, b"a=20b"),
    (b"a_b", {}, b"a_b"),
    # quotetabs.
    (b"a\tb c", {"quotetabs": 1}, b"a=09b=20c"),
    (b"a \n", {"quotetabs": 1}, b"a=20\n"),
    (b"a \t\n", {"quotetabs": 1}, b"a=20=09\n"),
    (b" " * 26, {"quotetabs": 1}, b"=20" * 25 + b"=\n=20"),
    # Outside text mode CR and LF are encoded, and the LF exception still holds.
    (b"a\r\nb", {"istext": 0}, b"a=0D=0Ab"),
    (b"\n", {"istext": 0}, b"=0A"),
    (a(75) + b"\n", {"istext": 0}, a(75) + b"=\n=0A"),
    (a(76) + b"\n", {"istext": 0}, a(76) + b"=\n=0A"),
    (a(76) + b"\r\n", {"istext": 0}, a(75) + b"=\r\na=0D=0A"),
    (b"a \n", {"istext": 0}, b"a =0A"),
    (b"a\rb", {"istext": 0}, b"a=0Db"),
    # The line break follows the first LF of the input.
    (b"a\r\nb\nc", {}, b"a\r\nb\r\nc"),
    (b"a\nb\r\nc", {}, b"a\nb\nc"),
    (b"\r\n\n", {}, b"\r\n\r\n"),
    (b"\n\r\n", {}, b"\n\n"),
    (b"\r\r\n", {}, b"\r\r\n"),
    (a(100) + b"\r\n", {}, a(75) + b"=\r\n" + a(25) + b"\r\n"),
    (a(100) + b"\r\n", {"istext": 0}, a(75) + b"=\r\n" + a(25) + b"=0D=0A"),
    (b"\r" + a(100), {}, b"\r" + a(74) + b"=\n" + a(26)),
    # A CR without LF in text mode is copied.
    (b"a\rb", {}, b"a\rb"),
    (b"a\r", {}, b"a\r"),
    (b"a\r\r\n", {}, b"a\r\r\n"),
    # Control and high bytes.
    (b"\x01\x7f~", {}, b"=01=7F~"),
    (b"\xe9t\xe9", {}, b"=E9t=E9"),
    (bytes([0x00, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0x20, 0x21, 0x7E]), {},
     b"=00=08=0B=0C=0E=1F !~"),
    (b"=", {}, b"=3D"),
    # Flags.
    (b"a b_c\r\n", {"header": 1}, b"a_b=5Fc\r\n"),
    (b"a b_c\r\n", {"istext": 0}, b"a b_c=0D=0A"),
    (b"a b_c\r\n", {"header": -1, "istext": 2}, b"a_b=5Fc\r\n"),
    (b"a\tb", {"quotetabs": True}, b"a=09b"),
]


@pytest.mark.parametrize("data, flags, expected", CASES)
def test_encode(data, flags, expected):
    assert morlix.b2a_qp(data, **flags) == expected


def test_flags_by_position_or_keyword():
    data = b"a b_c\r\n"
    assert morlix.b2a_qp(data, 0, 1, 1) == morlix.b2a_qp(data=data, header=1) == b"a_b=5Fc\r\n"
    assert morlix.b2a_qp(data, 0, 0) == morlix.b2a_qp(data, istext=False) == b"a b_c=0D=0A"
    assert morlix.b2a_qp(data, 1) == morlix.b2a_qp(data, quotetabs=1) == b"a=20b_c\r\n"
    # istext alone leaves quotetabs and header at 0.
    assert morlix.b2a_qp(b"a b_\n", istext=1) == b"a b_\n"
    for buffer in [bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:]]:
        assert morlix.b2a_qp(buffer) == data
    with pytest.raises(TypeError):
        morlix.b2a_qp("abc")


def test_reads_nothing_outside_the_data():
    # The bytes next to the slice would choose CR LF, or hold back the soft break.
    assert morlix.b2a_qp(memoryview(b"\r\n\r\n")[1:]) == b"\n\n"
    assert morlix.b2a_qp(memoryview(a(76) + b"\n")[:76]) == a(76)
    assert morlix.b2a_qp(memoryview(b"a \n")[:2]) == b"a=20"


def test_long_input():
    line = b"ab=cd\t" * 20 + b" \r\n"
    encoded = morlix.b2a_qp(line * 20_000)
    assert encoded.count(b"=20\r\n") == 20_000
    assert max(map(len, encoded.split(b"\r\n"))) <= 76
    assert morlix.a2b_qp(encoded) == line * 20_000


# Pieces that reach every rule: blanks, line ends, dots, "=", "_", control and high
# bytes, and runs long enough to cross the line limit.
PIECES = st.one_of(
    st.sampled_from([b" ", b"\t", b"\r", b"\n", b"\r\n", b".", b"=", b"_", b"\x00", b"\xff", b"a"]),
    st.binary(max_size=3),
    st.integers(60, 80).map(a),
)
DATA = st.lists(PIECES, max_size=30).map(b"".join)
FLAGS = st.fixed_dictionaries({"quotetabs": st.booleans(), "istext": st.booleans(), "header": st.booleans()})


def line_break(data):
    lf = data.find(b"\n")
    return b"\r\n" if lf > 0 and data[lf - 1:lf] == b"\r" else b"\n"


@settings(max_examples=500)
@given(DATA, FLAGS)
def test_decoding_the_encoding_gives_the_input_back(data, flags):
    encoded = morlix.b2a_qp(data, **flags)
    decoded = morlix.a2b_qp(encoded, header=flags["header"])
    if flags["istext"]:
        # Every line end, CR LF or lone LF, comes back as the chosen line break.
        assert decoded == re.sub(rb"\r?\n", line_break(data), data)
    else:
        assert decoded == data


@settings(max_examples=500)
@given(DATA, FLAGS)
def test_output_is_printable_and_lines_keep_the_limit(data, flags):
    encoded = morlix.b2a_qp(data, **flags)
    brk = line_break(data)
    lines = encoded.split(brk)
    for k, line in enumerate(lines):
        hard_end = k + 1 < len(lines) and not line.endswith(b"=")
        # Only copied printable bytes, blanks and (text mode) a lone CR appear raw.
        allowed = set(range(33, 127)) | {0x09, 0x20} | ({0x0D} if flags["istext"] else set())
        assert set(line) <= allowed, line
        if len(line) <= 76:
            continue
        if line.endswith(b"=") and not hard_end:
            # A copied byte held back by the LF after it, which is then encoded.
            assert not flags["istext"] and len(line) == 77 and lines[k + 1].startswith(b"=0A")
        else:
            # Protected white space at the end of a text-mode line.
            assert flags["istext"] and hard_end and len(line) <= 78
            assert line.endswith((b"=20", b"=09")), line
    if not flags["istext"]:
        assert encoded.replace(brk, b"").count(b"\n") == 0 and b"\r" not in encoded.replace(brk, b"")
