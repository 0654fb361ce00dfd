import array
import warnings

import pytest

import morlix

# Text decoders accept an ASCII str as well as any contiguous buffer.
TEXT_DECODERS = ["a2b_uu", "a2b_base64", "a2b_hqx", "a2b_hex", "unhexlify", "a2b_qp",
                 "a2b_base64url", "a2b_base64_strict",
                 "a2b_base32", "a2b_ascii85", "a2b_z85", "a2b_base85"]

# Functions that take a buffer only, with the label their non-contiguous error names.
BUFFER_FUNCTIONS = {
    "b2a_uu": "argument 1",
    "b2a_base64": "argument 1",
    "b2a_hqx": "argument",
    "b2a_hex": "argument 'data'",
    "hexlify": "argument 'data'",
    "rlecode_hqx": "argument",
    "rledecode_hqx": "argument",
    "crc_hqx": "argument 1",
    "crc32": "argument 1",
    "b2a_qp": "argument 'data'",
    "b2a_base64url": "argument 1",
    "b2a_base32": "argument 1",
    "b2a_ascii85": "argument 1",
    "b2a_z85": "argument",
    "b2a_base85": "argument 1",
}

# A valid input for each text decoder.
SAMPLES = {
    "a2b_uu": "#86)C",
    "a2b_base64": "QUJD",
    "a2b_hqx": "B@*M",
    "a2b_hex": "0aFF",
    "unhexlify": "0aFF",
    "a2b_qp": "a=41_b",
    "a2b_base64url": "QUJD-_8",
    "a2b_base64_strict": "QUJD+/8=",
    "a2b_base32": "IFBEG===",
    "a2b_ascii85": "5sdq,\n",
    "a2b_z85": "k%+r0",
    "a2b_base85": "K|(`B",
    # a length of whole groups
    "b2a_z85": "QUJD",
}


def call(name, data, *rest):
    extra = (0,) if name == "crc_hqx" and not rest else rest
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return getattr(morlix, name)(data, *extra)


@pytest.mark.parametrize("name", TEXT_DECODERS)
def test_text_decoder_reads_ascii_str_like_bytes(name):
    sample = SAMPLES[name]
    assert call(name, sample) == call(name, sample.encode())
    assert call(name, "") == call(name, b"")


@pytest.mark.parametrize("name", TEXT_DECODERS)
@pytest.mark.parametrize(
    "arg, exception, message",
    [
        ("caf\u00e9", ValueError, "string argument should contain only ASCII characters"),
        ("\u20ac", ValueError, "string argument should contain only ASCII characters"),
        (5, TypeError, "argument should be bytes, buffer or ASCII string, not 'int'"),
        (None, TypeError, "argument should be bytes, buffer or ASCII string, not 'NoneType'"),
        # A strided view refuses the simple buffer request itself.
        (memoryview(b"0a0b")[::2], TypeError,
         "argument should be bytes, buffer or ASCII string, not 'memoryview'"),
    ],
)
def test_text_decoder_refusals(name, arg, exception, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)  # refused before any warning
        with pytest.raises(exception) as caught:
            getattr(morlix, name)(*([arg, 0] if name == "crc_hqx" else [arg]))
    assert type(caught.value) is exception
    assert str(caught.value) == message


@pytest.mark.parametrize("name", sorted(BUFFER_FUNCTIONS))
@pytest.mark.parametrize(
    "arg, exception",
    [("abc", TypeError), (5, TypeError), (None, TypeError),
     (memoryview(b"abcd")[::2], BufferError)],
)
def test_buffer_function_refusals(name, arg, exception):
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(exception) as caught:
            call(name, arg)
    assert type(caught.value) is exception
    assert "string argument" not in str(caught.value)


@pytest.mark.parametrize("name", sorted(BUFFER_FUNCTIONS) + TEXT_DECODERS)
def test_any_contiguous_buffer_is_accepted(name):
    raw = SAMPLES.get(name, "QUJD\r\n").encode()
    expected = call(name, raw)
    for arg in [bytearray(raw), memoryview(raw), array.array("B", raw),
                memoryview(b"xx" + raw)[2:], memoryview(bytearray(raw)).cast("c")]:
        assert call(name, arg) == expected


FLAG_CALLS = [
    ("b2a_uu", lambda v: morlix.b2a_uu(b"\x00", backtick=v)),
    ("b2a_base64", lambda v: morlix.b2a_base64(b"", newline=v)),
    ("a2b_qp", lambda v: morlix.a2b_qp(b"_", header=v)),
    ("b2a_qp", lambda v: morlix.b2a_qp(b" x", quotetabs=v)),
    ("b2a_qp istext", lambda v: morlix.b2a_qp(b"\n", istext=v)),
    ("b2a_qp header", lambda v: morlix.b2a_qp(b" x", header=v)),
    ("b2a_hex", lambda v: morlix.b2a_hex(b"abc", ":", v)),
    ("b2a_base32", lambda v: morlix.b2a_base32(b"a", hex=v)),
    # "4" is 28 in one alphabet and 4 in the other: both leave the low two bits clear.
    ("a2b_base32", lambda v: morlix.a2b_base32(b"A4======", hex=v)),
    ("b2a_ascii85 fold_spaces", lambda v: morlix.b2a_ascii85(b"    ", fold_spaces=v)),
    ("b2a_ascii85 adobe", lambda v: morlix.b2a_ascii85(b"a", adobe=v)),
    ("b2a_base85", lambda v: morlix.b2a_base85(b"a", pad=v)),
]


class FloatSub(float):
    pass


class Index:
    def __index__(self):
        return 1


@pytest.mark.parametrize("label, call_with", FLAG_CALLS, ids=[c[0] for c in FLAG_CALLS])
def test_integer_parameters(label, call_with):
    for value in [0.0, 1.0, FloatSub(1)]:
        with pytest.raises(TypeError, match="^integer argument expected, got float$"):
            call_with(value)
    assert call_with(True) == call_with(1)
    assert call_with(False) == call_with(0)
    assert call_with(Index()) == call_with(1)
    if label != "b2a_hex":  # a flag: every non-zero value is true
        assert call_with(2) == call_with(-1) == call_with(1) != call_with(0)
    with pytest.raises(OverflowError):
        call_with(2**31)
    with pytest.raises(TypeError):
        call_with("1")


def test_keyword_rules():
    # Positional-only data, keyword-only flag.
    for function, flag in [(morlix.b2a_base64, "newline"), (morlix.b2a_uu, "backtick"),
                           (morlix.b2a_base32, "hex"), (morlix.b2a_ascii85, "adobe"),
                           (morlix.b2a_base85, "pad")]:
        function(b"a", **{flag: 0})
        with pytest.raises(TypeError):
            function(data=b"a")
        with pytest.raises(TypeError):
            function(b"a", 0)
        with pytest.raises(TypeError):
            function(b"a", bogus=1)
        with pytest.raises(TypeError):
            function()
    # Data by keyword, flags by position or keyword.
    assert morlix.hexlify(data=b"\x01\x02", sep=":") == b"01:02"
    assert morlix.b2a_hex(b"\x01\x02\x03", bytes_per_sep=2, sep="-") == b"01-0203"
    assert morlix.a2b_qp(data=b"a_b", header=1) == b"a b"
    assert morlix.b2a_qp(data=b"a b\t\n", istext=1) == b"a b=09\n"
    assert morlix.b2a_qp(b" ", istext=0) == morlix.b2a_qp(b" ", 0, 0, 0)
    with pytest.raises(TypeError):
        morlix.hexlify(b"a", data=b"a")
    with pytest.raises(TypeError):
        morlix.b2a_qp(b"a", 0, 1, 0, 0)
    with pytest.raises(TypeError):
        morlix.a2b_qp(header=1)
    # The keyword path converts exactly what was given.
    assert morlix.b2a_hex(b"\x01\x02", sep=":") == b"01:02"
    assert morlix.b2a_hex(b"\x01\x02", bytes_per_sep=1) == b"0102"


def test_positional_only_checksums():
    data = b"123456789"
    assert morlix.crc32(data, -1) == morlix.crc32(data, 0xFFFFFFFF)
    assert morlix.crc32(data, 2**32 + 5) == morlix.crc32(data, 5)
    assert morlix.crc32(data) == morlix.crc32(data, 0) == 0xCBF43926
    assert morlix.crc_hqx(data, 2**64 + 0x1234) == morlix.crc_hqx(data, 0x1234)
    for bad in [(), (data, 0, 0)]:
        with pytest.raises(TypeError):
            morlix.crc32(*bad)
    for bad in [(data,), (data, 0, 0)]:
        with pytest.raises(TypeError):
            morlix.crc_hqx(*bad)
    with pytest.raises(TypeError):
        morlix.crc32(data, crc=0)
    with pytest.raises(TypeError, match="^integer argument expected, got float$"):
        morlix.crc32(data, 0.0)
    with pytest.raises(TypeError):
        morlix.crc_hqx(data, "0")


def test_failed_later_parameter_releases_view():
    data = bytearray(b"abc")
    failures = [
        lambda: morlix.b2a_hex(data, ":", 1.5),
        lambda: morlix.b2a_hex(data, 5),
        lambda: morlix.b2a_base64(data, newline=0.0),
        lambda: morlix.b2a_uu(data, backtick="x"),
        lambda: morlix.b2a_qp(data, 0, 1, 2.0),
        lambda: morlix.crc32(data, 1.0),
        lambda: morlix.crc_hqx(data, None),
    ]
    for fail in failures:
        with pytest.raises((TypeError, ValueError)):
            fail()
        data.append(0x61)  # raises BufferError if a view were still held
        del data[-1]
