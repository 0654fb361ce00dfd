"""Conversions on many threads at once, the lock released around large inputs: the
same results as on one thread, errors of the right class and message, and no crash
while another thread rewrites the input."""
import os
import random
import sys
import threading
import warnings

import pytest

import morlix

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shared_writer import FUNCTIONS, PATTERNS, hex_check  # noqa: E402

THREADS = 8
LARGE = 600 * 1024  # above every function's threshold
SMALL = 100  # below every one

_random = random.Random(15)
RAW = bytes(_random.getrandbits(8) for _ in range(LARGE))
PROSE = (b"Some prose, with = signs and\ttabs, line ends\r\nand trailing blanks \n" * 2000)[:LARGE]


def calls(size):
    """(name, function, arguments) for every function, on inputs of about `size`
    bytes that it accepts."""
    raw, prose = RAW[:size], PROSE[:size]
    line = raw[:45]
    return [
        ("a2b_uu", morlix.a2b_uu, (morlix.b2a_uu(line),)),
        ("b2a_uu", morlix.b2a_uu, (line,)),
        ("a2b_base64", morlix.a2b_base64, (b"".join(morlix.b2a_base64(raw[i:i + 57]) for i in range(0, size, 57)),)),
        ("b2a_base64", morlix.b2a_base64, (raw,)),
        ("a2b_hqx", morlix.a2b_hqx, (morlix.b2a_hqx(raw) + b":",)),
        ("b2a_hqx", morlix.b2a_hqx, (raw,)),
        ("a2b_hex", morlix.a2b_hex, (morlix.b2a_hex(raw),)),
        ("unhexlify", morlix.unhexlify, (morlix.b2a_hex(raw).decode(),)),
        ("b2a_hex", morlix.b2a_hex, (raw, ":", 3)),
        ("hexlify", morlix.hexlify, (raw,)),
        ("rlecode_hqx", morlix.rlecode_hqx, (raw + bytes(size),)),
        ("rledecode_hqx", morlix.rledecode_hqx, (morlix.rlecode_hqx(raw + bytes(size)) + b"a\x90\xff" * 100,)),
        ("crc_hqx", morlix.crc_hqx, (raw, 0x1D0F)),
        ("crc32", morlix.crc32, (raw, 5)),
        ("a2b_qp", morlix.a2b_qp, (morlix.b2a_qp(prose),)),
        ("b2a_qp", morlix.b2a_qp, (prose,)),
        ("b2a_base64url", morlix.b2a_base64url, (raw,)),
        ("a2b_base64url", morlix.a2b_base64url, (morlix.b2a_base64url(raw),)),
        ("a2b_base64_strict", morlix.a2b_base64_strict, (morlix.b2a_base64(raw, newline=False),)),
        ("b2a_base32", morlix.b2a_base32, (raw,)),
        ("a2b_base32", morlix.a2b_base32, (morlix.b2a_base32(raw),)),
        ("b2a_ascii85", morlix.b2a_ascii85, (raw + bytes(size // 2),)),
        ("a2b_ascii85", morlix.a2b_ascii85, (morlix.b2a_ascii85(raw + bytes(size // 2), wrap=75),)),
        ("b2a_z85", morlix.b2a_z85, (raw[:size // 4 * 4],)),
        ("a2b_z85", morlix.a2b_z85, (morlix.b2a_z85(raw[:size // 4 * 4]),)),
        ("b2a_base85", morlix.b2a_base85, (raw,)),
        ("a2b_base85", morlix.a2b_base85, (morlix.b2a_base85(raw),)),
    ]


def on_threads(work, count=THREADS):
    """Runs work(k) on `count` threads started together; the exceptions they raised."""
    failures = []
    start = threading.Barrier(count)

    def run(k):
        try:
            start.wait()
            work(k)
        except BaseException as error:  # noqa: BLE001 - reported to the test
            failures.append(error)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


@pytest.fixture(autouse=True)
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        yield


def test_many_threads_give_the_single_thread_results():
    table = calls(SMALL) + calls(LARGE)
    expected = [function(*args) for _, function, args in table]

    def work(k):
        order = list(range(len(table)))
        random.Random(k).shuffle(order)
        for _ in range(3):
            for i in order:
                name, function, args = table[i]
                assert function(*args) == expected[i], name

    assert on_threads(work) == []


# A large input per error path that the core finds with the lock released.
ERRORS = [
    (morlix.a2b_hex, (b"00" * LARGE + b"zz",), morlix.Error, "Non-hexadecimal digit found"),
    (morlix.a2b_base64, (b"QUJD" * LARGE + b"QQ",), morlix.Error, "Incorrect padding"),
    (morlix.a2b_base64, (b"QUJD" * LARGE + b"Q",), morlix.Error,
     f"Invalid base64-encoded string: number of data characters ({4 * LARGE + 1}) cannot be 1 more than a multiple of 4"),
    (morlix.a2b_base64url, (b"QUJD" * LARGE + b"QR",), morlix.Error,
     f"Non-zero trailing bits in the character at offset {4 * LARGE + 1}"),
    (morlix.a2b_base64_strict, (b"QUJD" * LARGE + b"\n",), morlix.Error, f"Invalid character 0x0a at offset {4 * LARGE}"),
    (morlix.a2b_hqx, (b"!" * LARGE + b"\x00",), morlix.Error, "Illegal char"),
    (morlix.a2b_hqx, (b"!" * (LARGE + 1),), morlix.Incomplete, "String has incomplete number of bytes"),
    (morlix.rledecode_hqx, (b"a" * LARGE + b"\x90",), morlix.Incomplete, ""),
    (morlix.rledecode_hqx, (b"a\x90\xff" * LARGE + b"\x90",), morlix.Incomplete, ""),    (morlix.a2b_base32, (b"MZXW6YTB" * LARGE + b"MZXW6YR=",), morlix.Error,
     f"Non-zero bits after the data in the character at position {8 * LARGE + 6}"),
    (morlix.a2b_ascii85, (b"9jqo^" * LARGE + b"9jqz",), morlix.Error, f"'z' inside a group at position {5 * LARGE + 3}"),
    (morlix.a2b_z85, (b"HelloWorld" * LARGE + b"#####",), morlix.Error,
     f"Base85 group at position {10 * LARGE} is worth more than 2**32 - 1"),
    (morlix.a2b_base85, (b"HelloWorld" * LARGE + b"Hel\nWorld",), morlix.Error,
     f"Non-base85 character at position {10 * LARGE + 3}"),
    (morlix.a2b_base85, (b"HelloWorld" * LARGE + b"|NsC1",), morlix.Error,
     f"Base85 group at position {10 * LARGE} is worth more than 2**32 - 1"),
]


def test_errors_from_released_sections():
    def work(k):
        for function, args, error_class, message in ERRORS:
            with pytest.raises(error_class) as caught:
                function(*args)
            assert type(caught.value) is error_class and str(caught.value) == message

    assert on_threads(work) == []


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_input_rewritten_by_another_thread(name):
    size, variants, check = FUNCTIONS[name]
    size = max(size, LARGE) if size > 100 else size
    data = bytearray((PATTERNS[0] * size)[:size])
    fills = [(pattern * (size // len(pattern) + 1))[:size] for pattern in PATTERNS]
    function = getattr(morlix, name)
    done = threading.Event()

    def rewrite():
        while not done.is_set():
            for fill in fills:
                data[:] = fill

    def convert(k):
        for _ in range(8):
            for args, kwargs in variants:
                try:
                    result = function(data, *args, **kwargs)
                except (morlix.Error, morlix.Incomplete, BufferError):
                    continue
                good = hex_check(args, kwargs, result, size) if check is None else check(result, size)
                assert good, (name, args, kwargs, type(result))

    writer = threading.Thread(target=rewrite)
    writer.start()
    try:
        failures = on_threads(convert, 4)
    finally:
        done.set()
        writer.join()
    assert failures == []
