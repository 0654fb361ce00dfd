"""The stream types and the file class leave nothing behind: no memory growth over
many objects and calls, on valid input and on every kind of refusal, and no view
of the caller's buffers held after a call."""
import gc
import io
import sys
import tracemalloc

import pytest

import morlix


def encode_stream():
    encoder = morlix.Encoder("base64", wrap=4)
    encoder.encode(b"abcd")
    encoder.encode_into(b"efgh", bytearray(5))
    return encoder.encode(b"ij", final=True)


def decode_fault():
    decoder = morlix.Decoder("base64")
    try:
        decoder.decode(b"QUJDQ", final=True)
    except morlix.Error as error:
        return error.partial


def decode_into_fault():
    decoder = morlix.Decoder("hex")
    try:
        decoder.decode_into(b"00zz", bytearray(8), final=True)
    except morlix.Error:
        pass


def after_final():
    encoder = morlix.Encoder("hex")
    encoder.encode(b"a", final=True)
    try:
        encoder.encode(b"b")
    except morlix.Error:
        pass


def bad_options():
    for kwargs in ({"wrap": -1}, {"bogus": 1}, {"adobe": True}, {"linesep": "x"}):
        try:
            morlix.Encoder("base64", **kwargs)
        except (TypeError, ValueError):
            pass
    try:
        morlix.Decoder("nope")
    except ValueError:
        pass


def non_ascii_piece():
    try:
        morlix.Decoder("base64").decode("\u00e9")
    except ValueError:
        pass


def small_buffer():
    decoder = morlix.Decoder("base64")
    decoder.decode_into(b"QUJDREVG" * 8, bytearray(7))
    decoder.reset()


def file_round_trip():
    target = io.BytesIO()
    with morlix.open(target, "wb", format="hex") as file:
        file.write(b"abc")
    with morlix.open(io.BytesIO(target.getvalue()), format="hex") as file:
        file.readinto(bytearray(300))
        file.read()


@pytest.mark.parametrize("work", [encode_stream, decode_fault, decode_into_fault, after_final, bad_options,
                                  non_ascii_piece, small_buffer, file_round_trip])
def test_no_growth(work):
    for _ in range(200):
        work()
    # Two windows, each after a collection (file objects may wait for it): a leak of
    # anything, even one small object per round, grows both by at least 16 bytes a
    # round; what the interpreter's caches keep once shows in one of them at most.
    gc.collect()
    tracemalloc.start()
    try:
        growth = []
        for window in range(2):
            start = tracemalloc.get_traced_memory()[0]
            for _ in range(1500):
                work()
            gc.collect()
            growth.append(tracemalloc.get_traced_memory()[0] - start)
    finally:
        tracemalloc.stop()
    assert min(growth) < 1500, f"{growth} bytes retained over two windows of 1500 rounds"


@pytest.mark.parametrize("format, good, bad", [("base64", b"QUJD", b"Q"), ("hex", b"4142", b"4x")])
def test_views_released_and_no_reference_kept(format, good, bad):
    decoder = morlix.Decoder(format)
    data, broken, out = bytearray(good), bytearray(bad), bytearray(16)
    counts = [sys.getrefcount(x) for x in (data, broken, out)]
    for _ in range(50):
        decoder.reset()
        decoder.decode(data)
        decoder.decode_into(data, out)
        try:
            decoder.decode_into(broken, out, final=True)
        except morlix.Error:
            pass
    assert [sys.getrefcount(x) for x in (data, broken, out)] == counts
    for x in (data, broken, out):
        x.extend(b"\0")  # BufferError if a view were still held
