"""The column functions against the one-value functions, over every input layout
(lists, Arrow arrays of each binary layout with nulls, slices and chunks), on one
thread and several, and on malformed Arrow input. The Arrow side is tests/arrow_c.py,
a producer and reader in ctypes: no Arrow library is needed here (engine interop
is tests/test_columns_engines.py)."""
import random
import struct

import pytest

import morlix
from arrow_c import RELEASED, Chunked, Column, Raw, read

ENCODERS = {
    "hex": morlix.b2a_hex,
    "base64": lambda v: morlix.b2a_base64(v, newline=False),
    "base64url": morlix.b2a_base64url,
    "base32": morlix.b2a_base32,
    "base32hex": lambda v: morlix.b2a_base32(v, hex=True),
    "ascii85": morlix.b2a_ascii85,
    "z85": morlix.b2a_z85,
}
DECODERS = {
    "hex": morlix.a2b_hex,
    "base64": morlix.a2b_base64,
    "base64url": morlix.a2b_base64url,
    "base64_strict": morlix.a2b_base64_strict,
    "base32": morlix.a2b_base32,
    "base32hex": lambda v: morlix.a2b_base32(v, hex=True),
    "ascii85": morlix.a2b_ascii85,
    "z85": morlix.a2b_z85,
}
# The encoder whose output each decoder reads.
SOURCE = {"base64_strict": "base64"}
ARROW_LAYOUTS = ["z", "Z", "u", "U", "vz", "vu"]


def one_value(function, value):
    """("ok", result) or ("error", message) of a one-value function."""
    try:
        return "ok", function(value)
    except (morlix.Error, ValueError) as e:
        return "error", str(e)


def expected_with_nulls(function, values):
    return [None if v is None or one_value(function, v)[0] == "error" else function(v) for v in values]


def first_fault(function, values):
    for i, v in enumerate(values):
        if v is not None:
            outcome, message = one_value(function, v)
            if outcome == "error":
                return i, message
    return None


def as_bytes(values):
    return [v.encode() if isinstance(v, str) else v for v in values]


def inputs(values, layouts=ARROW_LAYOUTS):
    """The same column in every form the functions take, with how to read a result
    back as a list of bytes or None."""
    yield "list", list(values), list
    yield "tuple", tuple(values), list
    for f in layouts:
        yield f, Column(values, f), lambda r: as_bytes(r.to_pylist())
        yield f + " sliced", Column(values, f, prefix=[b"skipped", None, b"x" * 20]), \
            lambda r: as_bytes(r.to_pylist())
        third = max(1, len(values) // 3)
        chunks = [values[:third], [], values[third:2 * third], values[2 * third:]]
        yield f + " chunks", Chunked(chunks, f), lambda r: as_bytes(r.to_pylist())


def sample(rng, count, lengths=range(0, 41)):
    values = [bytes(rng.randrange(256) for _ in range(rng.choice(lengths))) for _ in range(count)]
    for i in rng.sample(range(count), count // 6):
        values[i] = None
    return values


def damaged(rng, texts):
    """Encodings, some of them spoilt: a byte changed, one cut off, white space inside."""
    out = []
    for t in texts:
        if t is not None and t and rng.random() < 0.3:
            kind = rng.randrange(3)
            i = rng.randrange(len(t))
            if kind == 0:
                t = t[:i] + bytes([rng.choice(b"!#.~= \x00\xff")]) + t[i + 1:]
            elif kind == 1:
                t = t[:-1]
            else:
                t = t[:i] + b"\n" + t[i:]
        out.append(t)
    return out


@pytest.mark.parametrize("format", sorted(ENCODERS))
def test_encoders_agree_with_one_value_functions(format):
    rng = random.Random(format)
    values = sample(rng, 60)
    function = ENCODERS[format]
    want = expected_with_nulls(function, values)
    fault = first_fault(function, values)
    for label, column, to_list in inputs(values):
        got = morlix.encode_column(column, format, errors="null")
        assert to_list(got) == want, label
        if fault is None:
            assert to_list(morlix.encode_column(column, format)) == want, label
        else:
            with pytest.raises(morlix.Error) as caught:
                morlix.encode_column(column, format)
            assert caught.value.index == fault[0], label
            assert str(caught.value) == "value %d: %s" % fault, label


@pytest.mark.parametrize("format", sorted(DECODERS))
def test_decoders_agree_with_one_value_functions(format):
    rng = random.Random(format)
    encode = ENCODERS[SOURCE.get(format, format)]
    values = sample(rng, 60, lengths=range(0, 41, 4) if format == "z85" else range(0, 41))
    texts = damaged(rng, [None if v is None else encode(v) for v in values])
    function = DECODERS[format]
    want = expected_with_nulls(function, texts)
    fault = first_fault(function, texts)
    assert fault is not None, "the sample should hold a bad value"
    for label, column, to_list in inputs(texts):
        assert to_list(morlix.decode_column(column, format, errors="null")) == want, label
        with pytest.raises(morlix.Error) as caught:
            morlix.decode_column(column, format)
        assert (caught.value.index, str(caught.value)) == (fault[0], "value %d: %s" % fault), label
    # Decoders also read a list of ASCII str.
    strings = [None if t is None else t.decode("latin-1") for t in texts]
    if all(s is None or s.isascii() for s in strings):
        assert morlix.decode_column(strings, format, errors="null") == want


@pytest.mark.parametrize("format, options, function", [
    ("hex", {"sep": ":", "bytes_per_sep": 2}, lambda v: morlix.b2a_hex(v, ":", 2)),
    ("hex", {"sep": b"-", "bytes_per_sep": -3}, lambda v: morlix.b2a_hex(v, b"-", -3)),
    ("base64", {"newline": True}, morlix.b2a_base64),
    ("base64url", {"padding": True}, lambda v: morlix.b2a_base64url(v, padding=True)),
    ("ascii85", {"fold_spaces": True, "wrap": 7, "adobe": True},
     lambda v: morlix.b2a_ascii85(v, fold_spaces=True, wrap=7, adobe=True)),
])
def test_encoder_options_are_the_one_value_functions(format, options, function):
    rng = random.Random(format)
    values = sample(rng, 40) + [b"    " * 3, b"\0" * 8]
    assert morlix.encode_column(values, format, **options) == expected_with_nulls(function, values)


@pytest.mark.parametrize("format, options, function", [
    ("base32", {"casefold": True}, lambda v: morlix.a2b_base32(v, casefold=True)),
    ("base32hex", {"casefold": True}, lambda v: morlix.a2b_base32(v, hex=True, casefold=True)),
    ("ascii85", {"adobe": True}, lambda v: morlix.a2b_ascii85(v, adobe=True)),
])
def test_decoder_options_are_the_one_value_functions(format, options, function):
    texts = [b"mzxw6===", b"MZXW6YQ=", b"<~87cURDZ~>", b"87cURDZ", b"cpnmu===", None, b""]
    got = morlix.decode_column(texts, format, errors="null", **options)
    assert got == expected_with_nulls(function, texts)


def test_fixed_width_arrow_input():
    rng = random.Random(7)
    values = [bytes(rng.randrange(256) for _ in range(12)) for _ in range(50)]
    values[3] = None
    for format in ENCODERS:
        want = expected_with_nulls(ENCODERS[format], values)
        for column in (Column(values, "w:12"), Column(values, "w:12", prefix=[b"\1" * 12] * 3)):
            got = morlix.encode_column(column, format, errors="null")
            assert as_bytes(got.to_pylist()) == want, format


def test_two_dimensional_buffers_give_the_same_shape():
    rows = [bytes(range(k, k + 6)) for k in range(9)]
    grid = memoryview(b"".join(rows)).cast("B", shape=[9, 6])
    encoded = morlix.encode_column(grid, "hex")
    assert isinstance(encoded, memoryview)
    assert bytes(encoded) == b"".join(morlix.b2a_hex(r) for r in rows)
    # Decoded whole, and value by value where a row is bad: the error names the row.
    text = bytearray(bytes(encoded))
    assert bytes(morlix.decode_column(memoryview(bytes(text)).cast("B", shape=[9, 12]), "hex")) == b"".join(rows)
    text[5 * 12 + 3] = ord("x")
    with pytest.raises(morlix.Error, match="value 5: Non-hexadecimal digit found"):
        morlix.decode_column(memoryview(bytes(text)).cast("B", shape=[9, 12]), "hex")
    with pytest.raises(ValueError, match="errors='null'"):
        morlix.decode_column(grid, "hex", errors="null")
    with pytest.raises(TypeError, match="fixed-width"):
        morlix.encode_column(memoryview(b"abc"), "hex")


@pytest.mark.parametrize("threads", [2, 3, 7])
def test_threads_give_the_one_thread_result(threads):
    rng = random.Random(threads)
    # About 240 KB: ranges of 64 KiB or more, three or four of them.
    values = sample(rng, 16000, lengths=range(0, 30))
    texts = [None if v is None else morlix.b2a_base64(v, newline=False) for v in values]
    # Values whose result is shorter than the sizing pass allows (skipped bytes)
    # leave gaps between the ranges of threads, and bad ones become nulls.
    for i in rng.sample(range(len(texts)), 200):
        if texts[i]:
            texts[i] = texts[i][:1] + b"\r\n" + texts[i][1:]
    for i in rng.sample(range(len(texts)), 30):
        texts[i] = b"A"
    for column in (Column(texts, "z"), Column(texts, "vz"), texts):
        one = morlix.decode_column(column, "base64", errors="null")
        many = morlix.decode_column(column, "base64", errors="null", threads=threads)
        if isinstance(one, list):
            assert many == one == expected_with_nulls(morlix.a2b_base64, texts)
        else:
            assert read(many) == read(one)
            assert many.null_count == one.null_count
        # The first bad value is reported, whichever thread meets it first.
        with pytest.raises(morlix.Error) as caught:
            morlix.decode_column(column, "base64", threads=threads)
        assert caught.value.index == first_fault(morlix.a2b_base64, texts)[0]
    big = Column(values, "z")
    assert read(morlix.encode_column(big, "hex", threads=threads)) == read(morlix.encode_column(big, "hex"))
    assert read(morlix.crc_column(big, "crc32", threads=threads)) == read(morlix.crc_column(big, "crc32"))


@pytest.mark.parametrize("values", [[], [None], [None, None, None], [b""], [b"", None, b""]],
                         ids=["empty", "one null", "all null", "one empty", "empty and null"])
def test_empty_columns_and_values(values):
    for format in ENCODERS:
        for label, column, to_list in inputs(values):
            got = morlix.encode_column(column, format)
            assert to_list(got) == [None if v is None else b"" for v in values], (format, label)
            back = morlix.decode_column(got if not isinstance(got, list) else got, format)
            assert to_list(back) == [None if v is None else b"" for v in values], (format, label)


def test_columns_without_nulls_export_no_validity():
    result = morlix.encode_column(Column([b"a", b"bc"], "z"), "hex")
    assert result.null_count == 0
    assert result.format == "u" and len(result) == 2
    assert read(result) == ("u", [b"61", b"6263"])
    with_nulls = morlix.encode_column(Column([b"a", None], "z"), "hex")
    assert with_nulls.null_count == 1 and with_nulls.to_pylist() == ["61", None]


@pytest.mark.parametrize("requested, format", [
    ("vu", "vu"), ("U", "U"), ("u", "u"), ("z", "z"), ("Z", "Z"), ("vz", "vz"), ("i", "u"),
])
def test_exports_honour_a_requested_layout(requested, format):
    values = [b"short", None, b"a value longer than twelve bytes", b""]
    result = morlix.encode_column(Column(values, "z"), "base64")
    want = [None if v is None else morlix.b2a_base64(v, newline=False) for v in values]
    assert read(result, requested) == (format, want)


def test_decoders_give_binary_and_checksums_integers():
    texts = [b"68656c6c6f", None, b""]
    decoded = morlix.decode_column(Column(texts, "u"), "hex")
    assert read(decoded) == ("z", [b"hello", None, b""])
    assert read(decoded, "vz") == ("vz", [b"hello", None, b""])
    assert read(decoded, "Z") == ("Z", [b"hello", None, b""])
    # Decoded bytes are no text: a string layout is not offered for them.
    assert read(decoded, "u") == ("z", [b"hello", None, b""])
    data = [b"hello", None, b"", b"x" * 100]
    for column in (Column(data, "z"), Column(data, "vz"), data):
        crcs = morlix.crc_column(column, "crc32", crc=7)
        hqx = morlix.crc_column(column, "crc_hqx", crc=0xFFFF)
        want32 = [None if v is None else morlix.crc32(v, 7) for v in data]
        want16 = [None if v is None else morlix.crc_hqx(v, 0xFFFF) for v in data]
        if isinstance(column, list):
            assert (crcs, hqx) == (want32, want16)
        else:
            assert read(crcs) == ("I", want32) and read(hqx) == ("S", want16)


def test_a_result_outlives_its_exports_and_the_other_way_round():
    result = morlix.encode_column(Column([b"abc", None], "z"), "hex")
    schema_capsule, array_capsule = result.__arrow_c_array__()
    stream_capsule = result.__arrow_c_stream__()
    del result
    assert schema_capsule is not None and array_capsule is not None
    # Our own reader takes the stream back.

    class Holder:
        def __arrow_c_stream__(self, requested_schema=None):
            return stream_capsule

    assert morlix.decode_column(Holder(), "hex").to_pylist() == [b"abc", None]
    with pytest.raises(TypeError):
        morlix.Column()


def test_inputs_are_released_once_used():
    before = dict(RELEASED)
    morlix.encode_column(Column([b"a"], "z"), "hex")
    morlix.encode_column(Chunked([[b"a"], [b"b"]], "z"), "hex")
    assert RELEASED["array"] - before["array"] == 3
    assert RELEASED["schema"] - before["schema"] == 2
    assert RELEASED["stream"] - before["stream"] == 1


def offsets32(*offsets):
    return struct.pack("<%di" % len(offsets), *offsets)


def view(length, index, offset, prefix=b"abcd"):
    return struct.pack("<i4sii", length, prefix, index, offset)


@pytest.mark.parametrize("producer, error, match", [
    (Raw("i", [None, b"\0" * 8], 2), TypeError, "not Arrow type 'i'"),
    (Raw("+l", [None], 0), TypeError, "not Arrow type"),
    (Raw("z", [None, offsets32(0, 1), b"a"], 1, array_name="arrow_array_stream"), TypeError, "named 'arrow_array'"),
    (Raw("z", [None, offsets32(0, 1), b"a"], 1, schema_name="schema"), TypeError, "named 'arrow_schema'"),
    (Raw("z", [None, offsets32(0, 1), b"a"], 1, released=True), ValueError, "already released"),
    (Raw("z", [None, offsets32(0, 5, 3), b"abcde"], 2), ValueError, "value 1"),
    (Raw("z", [None, offsets32(-4, 1), b"a"], 1), ValueError, "value 0"),
    (Raw("z", [None, offsets32(0, 1, 2**31 - 1), b"ab"], 2, offset=1), ValueError, "without a data buffer|value"),
    (Raw("z", [None, None, b"a"], 1), ValueError, "without offsets"),
    (Raw("z", [None, offsets32(0, 3), None], 1), ValueError, "without a data buffer"),
    (Raw("vz", [None, view(20, 0, 0), b"x" * 10, struct.pack("<q", 10)], 1), ValueError, "outside its buffers"),
    (Raw("vz", [None, view(20, 1, 0), b"x" * 30, struct.pack("<q", 30)], 1), ValueError, "outside its buffers"),
    (Raw("vz", [None, view(20, 0, -4), b"x" * 30, struct.pack("<q", 30)], 1), ValueError, "outside its buffers"),
    (Raw("vz", [None, view(-1, 0, 0), b"", struct.pack("<q", 0)], 1), ValueError, "outside its buffers"),
    (Raw("z", [None, offsets32(0, 1), b"a", b"b"], 1), ValueError, "buffers"),
    (Raw("z", [None, offsets32(0, 1), b"a"], -1), ValueError, "length"),
    (Raw("w:x", [None, b"a"], 1), TypeError, "cannot read"),
    (Chunked([[b"61"], [b"62"], [b"63"]], "z", fail_after=2), RuntimeError, "failed mid-stream"),
    ([b"61", 61], TypeError, "value 1 should be bytes-like"),
    ([b"61", "\u00e9"], ValueError, "value 1: string argument should contain only ASCII"),
    (b"6162", TypeError, "not 'bytes'"),
    (12, TypeError, "not 'int'"),
])
def test_malformed_input_is_refused(producer, error, match):
    with pytest.raises(error, match=match):
        morlix.decode_column(producer, "hex")


def test_a_failing_stream_releases_what_it_gave():
    before = dict(RELEASED)
    with pytest.raises(RuntimeError):
        morlix.decode_column(Chunked([[b"61"], [b"62"], [b"63"]], "z", fail_after=2), "hex")
    assert RELEASED["array"] - before["array"] == 2
    assert RELEASED["stream"] - before["stream"] == 1


@pytest.mark.parametrize("call, error, match", [
    (lambda: morlix.encode_column([], "base64_strict"), ValueError, "decoding format"),
    (lambda: morlix.encode_column([], "base58"), ValueError, "unknown format"),
    (lambda: morlix.decode_column([], "base64", newline=True), TypeError, "'newline' for format 'base64'"),
    (lambda: morlix.decode_column([], "hex", errors="ignore"), ValueError, "'raise' or 'null'"),
    (lambda: morlix.encode_column([], "hex", threads=0), ValueError, "threads"),
    (lambda: morlix.encode_column([], "hex", threads=2.0), TypeError, "threads"),
    (lambda: morlix.encode_column([], "hex", sep="::"), ValueError, "sep"),
    (lambda: morlix.encode_column([], "ascii85", wrap=-1), ValueError, "negative"),
    (lambda: morlix.encode_column([]), TypeError, "argument"),
    (lambda: morlix.encode_column(["text"], "hex"), TypeError, "value 0 is a str"),
    (lambda: morlix.crc_column([], "crc64"), ValueError, "'crc32' and 'crc_hqx'"),
    (lambda: morlix.crc_column([], "crc32", start=1), TypeError, "start"),
])
def test_bad_arguments(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_values_rewritten_meanwhile_write_nothing_out_of_bounds():
    # Another thread turns texts of "z" (four bytes a character) into texts of
    # digits (under one) and back while the column is sized and decoded: each call
    # gives some result, Error or BufferError, and writes nowhere it should not
    # (the sanitizer run of the suite would see that).
    import threading

    many, few = b"z" * 200, b"!!!!!" * 40
    values = [bytearray(few) for _ in range(400)]
    stop = threading.Event()

    def rewrite():
        while not stop.is_set():
            for v in values:
                v[:] = many if v[0] == ord("!") else few

    writer = threading.Thread(target=rewrite)
    writer.start()
    try:
        for _ in range(30):
            try:
                got = morlix.decode_column(values, "ascii85", threads=2)
            except (BufferError, morlix.Error):
                continue
            assert all(r in (b"\0" * 800, b"\0" * 160) or len(r) <= 800 for r in got)
    finally:
        stop.set()
        writer.join()
