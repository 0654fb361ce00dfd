"""morlix.open and StreamFile: a binary file object that decodes what it reads and
encodes what it writes, over a path or a file object, as gzip.open is one."""
import io
import os
import shutil

import pytest

import morlix

DATA = bytes(range(256)) * 40 + b"the end"


class Recording(io.BytesIO):
    """A file object that remembers whether it was closed, and keeps its bytes."""

    def close(self):
        self.kept = self.getvalue()
        super().close()


@pytest.mark.parametrize("format, options", [
    ("base64", {}),
    ("base64", {"wrap": 76, "linesep": "\r\n"}),
    ("hex", {"wrap": 64, "newline": True}),
])
def test_write_then_read_back_through_a_path(tmp_path, format, options):
    path = tmp_path / "coded.txt"
    with morlix.open(path, "wb", format=format, **options) as file:
        for k in range(0, len(DATA), 1000):
            assert file.write(memoryview(DATA)[k:k + 1000]) == len(DATA[k:k + 1000])
    text = path.read_bytes()
    encoder = morlix.Encoder(format, **options)
    assert text == encoder.encode(DATA, final=True)
    skip = {"skip": "lines"} if options.get("wrap") and format != "base64" else {}
    with morlix.open(str(path), format=format, **skip) as file:
        assert file.read() == DATA
    with morlix.open(os.fsencode(path), "rb", format=format, **skip) as file:
        assert file.read(10) + file.read1(5) + file.read(-1) == DATA
        assert file.read() == b"" and file.read(5) == b""


def test_uu_file_with_its_permission_bits(tmp_path):
    path = tmp_path / "coded.uu"
    with morlix.open(path, "wb", format="uu", name="f.bin", uu_mode=0o600) as file:
        file.write(DATA)
    text = path.read_bytes()
    assert text.startswith(b"begin 600 f.bin\n") and text.endswith(b"`\nend\n")
    with morlix.open(path, format="uu", whole_file=True) as file:
        assert file.read() == DATA


@pytest.mark.parametrize("size", [1, 3, 255, 256, 4096, 1 << 16, 1 << 20])
def test_readinto_any_buffer(size):
    text = morlix.b2a_base64(DATA)
    file = morlix.open(io.BytesIO(text))
    got = bytearray()
    buffer = bytearray(size)
    while True:
        count = file.readinto(buffer)
        if not count:
            break
        got += buffer[:count]
    assert bytes(got) == DATA


def test_copyfileobj_both_ways():
    source = io.BytesIO(DATA)
    coded = io.BytesIO()
    with morlix.open(coded, "wb", wrap=76) as file:
        shutil.copyfileobj(source, file, 777)
    assert coded.getvalue() == morlix.Encoder("base64", wrap=76).encode(DATA, final=True)
    back = io.BytesIO()
    shutil.copyfileobj(morlix.open(io.BytesIO(coded.getvalue())), back, 333)
    assert back.getvalue() == DATA


def test_closing_closes_only_a_file_it_opened(tmp_path):
    passed = Recording()
    with morlix.open(passed, "wb") as file:
        file.write(b"ab")
        assert passed.getvalue() == b""  # a group begun waits for the end
    assert file.closed and not passed.closed
    assert passed.getvalue() == b"YWI=\n"  # close() wrote the last group and line end
    file.close()  # again: nothing more
    assert passed.getvalue() == b"YWI=\n"
    path = tmp_path / "out"
    file = morlix.open(path, "wb", format="hex")
    inner = file._file
    file.write(b"\x01")
    file.close()
    assert inner.closed and path.read_bytes() == b"01"


def test_a_fault_in_the_text_is_the_decoders():
    file = morlix.open(io.BytesIO(b"QUJD" * 100 + b"Q"))
    with pytest.raises(morlix.Error) as caught:
        file.read()
    assert str(caught.value).startswith("Invalid base64-encoded string")
    assert caught.value.offset == 401


def test_a_fault_at_close_still_closes(tmp_path):
    path = tmp_path / "z"
    try:
        file = morlix.open(path, "wb", format="z85")
    except ValueError as error:
        pytest.skip(str(error))
    file.write(b"abc")  # not a whole group of four
    with pytest.raises(morlix.Error):
        file.close()
    assert file.closed and file._file.closed


@pytest.mark.parametrize("args, kwargs, error", [
    ((io.BytesIO(),), {"mode": "r+b"}, ValueError),
    ((io.BytesIO(),), {"mode": "rt"}, ValueError),
    ((io.BytesIO(),), {"mode": 1}, TypeError),
    ((12.5,), {}, TypeError),
    ((io.BytesIO(),), {"format": "base65"}, ValueError),
    ((io.BytesIO(),), {"wrap": 76}, TypeError),  # an encoder's option, for reading
    ((io.BytesIO(), "wb", "hex"), {"uu_mode": 0o600}, ValueError),  # no begin line
])
def test_bad_arguments(args, kwargs, error):
    with pytest.raises(error):
        morlix.open(*args, **kwargs)


def test_bad_options_open_no_file(tmp_path):
    path = tmp_path / "never"
    with pytest.raises(ValueError):
        morlix.open(path, "wb", format="hex", adobe=True)
    assert not path.exists()


def test_one_direction_each():
    reading = morlix.open(io.BytesIO(b"QUJD"))
    assert reading.readable() and not reading.writable() and not reading.seekable()
    with pytest.raises(io.UnsupportedOperation):
        reading.write(b"x")
    writing = morlix.open(io.BytesIO(), "wb")
    assert writing.writable() and not writing.readable()
    with pytest.raises(io.UnsupportedOperation):
        writing.read()
    writing.close()
    with pytest.raises(ValueError):
        writing.write(b"x")
    assert isinstance(reading, io.BufferedIOBase) and isinstance(reading, morlix.StreamFile)
    assert "format='base64'" in repr(reading)


def test_text_wrapper_reads_lines():
    coded = morlix.b2a_base64("first line\nsecond line\n".encode())
    with io.TextIOWrapper(morlix.open(io.BytesIO(coded)), encoding="ascii") as text:
        assert list(text) == ["first line\n", "second line\n"]

