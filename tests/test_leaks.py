"""Every function, on valid input and on each of its error paths, leaves nothing
behind: no memory growth over many calls, no reference taken from its input, and
no buffer view held after it returns."""
import sys
import tracemalloc
import warnings

import pytest

import morlix

# (function, input bytes, further arguments, keyword arguments, expected exception or None)
CASES = [
    ("a2b_uu", b"#86)C\n", (), {}, None),
    ("a2b_uu", b"!0a", (), {}, morlix.Error),
    ("a2b_uu", b"!0 a", (), {}, morlix.Error),
    ("b2a_uu", b"abc", (), {"backtick": 1}, None),
    ("b2a_uu", b"x" * 46, (), {}, morlix.Error),
    ("b2a_uu", b"abc", (), {"backtick": 1.5}, TypeError),
    ("a2b_base64", b"QUJD\n", (), {}, None),
    ("a2b_base64", b"QUJDQ", (), {}, morlix.Error),
    ("a2b_base64", b"QQ", (), {}, morlix.Error),
    ("b2a_base64", b"abcd", (), {}, None),
    ("b2a_base64", b"abcd", (), {"newline": 0.0}, TypeError),
    ("a2b_hqx", b"B@*M:", (), {}, None),
    ("a2b_hqx", b"B@.M", (), {}, morlix.Error),
    ("a2b_hqx", b"B@*", (), {}, morlix.Incomplete),
    ("a2b_hqx", b"B@*M", (), {}, DeprecationWarning),
    ("b2a_hqx", b"abc", (), {}, None),
    ("b2a_hqx", b"abc", (), {}, DeprecationWarning),
    ("a2b_hex", b"0aff", (), {}, None),
    ("a2b_hex", b"0af", (), {}, morlix.Error),
    ("a2b_hex", b"0g", (), {}, morlix.Error),
    ("b2a_hex", b"abc", (":", 2), {}, None),
    ("b2a_hex", b"abc", ("::",), {}, ValueError),
    ("b2a_hex", b"abc", (":", 1.5), {}, TypeError),
    ("hexlify", b"abc", (), {"sep": b"-"}, None),
    ("hexlify", b"abc", (), {"sep": 5}, TypeError),
    ("unhexlify", b"0aff", (), {}, None),
    ("unhexlify", b"zz", (), {}, morlix.Error),
    ("rlecode_hqx", b"aaaaaa\x90b", (), {}, None),
    ("rlecode_hqx", b"aaaaaa", (), {}, DeprecationWarning),
    ("rledecode_hqx", b"a\x90\x05\x90\x00", (), {}, None),
    ("rledecode_hqx", b"\x90\x05", (), {}, morlix.Error),
    ("rledecode_hqx", b"a\x90", (), {}, morlix.Incomplete),
    # Past the first guess at the size, so that the output grows, then a fault.
    ("rledecode_hqx", b"a\x90\xff" * 300, (), {}, None),
    ("rledecode_hqx", b"a\x90\xff" * 300 + b"\x90", (), {}, morlix.Incomplete),
    ("rledecode_hqx", b"a\x90\x05", (), {}, DeprecationWarning),
    ("crc_hqx", b"123456789", (0xFFFF,), {}, None),
    ("crc_hqx", b"123456789", (1.0,), {}, TypeError),
    ("crc32", b"123456789", (7,), {}, None),
    ("crc32", b"123456789", ("7",), {}, TypeError),
    ("a2b_qp", b"a=41=\r\nb_", (), {"header": 1}, None),
    ("a2b_qp", b"a=41", (), {"header": 0.5}, TypeError),
    ("b2a_qp", b"a b\t\n.\r\n\xff", (1, 1, 1), {}, None),
    ("b2a_qp", b"abc", (), {"istext": 1.0}, TypeError),
    ("b2a_base64url", b"abcd", (), {"padding": 1}, None),
    ("b2a_base64url", b"abcd", (), {"padding": 0.0}, TypeError),
    ("a2b_base64url", b"QUJD-_8", (), {}, None),
    ("a2b_base64url", b"QUJD\n", (), {}, morlix.Error),
    ("a2b_base64url", b"QR", (), {}, morlix.Error),
    ("a2b_base64_strict", b"QUJD+/8=", (), {}, None),
    ("a2b_base64_strict", b"QUJD+/8", (), {}, morlix.Error),
    ("b2a_base85", b"abcde", (), {"pad": 1}, None),
    ("b2a_base85", b"abcde", (), {"pad": 0.0}, TypeError),
    ("a2b_base85", b"VPa!sWd", (), {}, None),
    ("a2b_base85", b"VPa!sW", (), {}, morlix.Error),
    ("a2b_base85", b"VPa\"s", (), {}, morlix.Error),
    ("a2b_base85", b"|NsC1", (), {}, morlix.Error),
]

IDS = [f"{name}-{exc.__name__ if exc else 'ok'}-{k}" for k, (name, _, _, _, exc) in enumerate(CASES)]


def run(function, data, args, kwargs, expected):
    with warnings.catch_warnings():
        if expected is DeprecationWarning:
            warnings.simplefilter("error", DeprecationWarning)
        else:
            warnings.simplefilter("ignore", DeprecationWarning)
        if expected is None:
            return function(data, *args, **kwargs)
        try:
            function(data, *args, **kwargs)
        except expected:
            return None
        raise AssertionError(f"{function.__name__} did not raise {expected.__name__}")


@pytest.mark.parametrize("name, raw, args, kwargs, expected", CASES, ids=IDS)
def test_no_leak_and_no_view_held(name, raw, args, kwargs, expected):
    function = getattr(morlix, name)
    data = bytearray(raw)
    before = sys.getrefcount(data)
    for _ in range(200):  # warm caches (keyword records, warning registries)
        run(function, data, args, kwargs, expected)
    tracemalloc.start()
    try:
        start = tracemalloc.get_traced_memory()[0]
        for _ in range(3000):
            run(function, data, args, kwargs, expected)
        growth = tracemalloc.get_traced_memory()[0] - start
    finally:
        tracemalloc.stop()
    # A leaked result or exception would cost at least 3000 times its size.
    assert growth < 3000, f"{growth} bytes retained over 3000 calls"
    assert sys.getrefcount(data) == before
    data.extend(b"\0")  # BufferError if a view were still held
    del data[-1]
    # A str argument is read in place and never kept either.
    if name.startswith("a2b") or name == "unhexlify":
        text = raw.decode("latin-1")
        if text.isascii():
            held = sys.getrefcount(text)
            run(function, text, args, kwargs, expected)
            assert sys.getrefcount(text) == held
