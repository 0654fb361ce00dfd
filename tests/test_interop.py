"""morlix against independent programs that speak the same formats: what morlix
writes, they read; what they write, morlix reads. Each check runs the program on a
table of data chosen for the places where codecs disagree (empty and short input,
exact line lengths, blanks before line ends, dots and "From " at line starts, CR LF,
0x90 runs, every byte value) and skips when the program is not installed (the
Debian packages are named in the reason; .ci/run installs them)."""
import os
import random
import shutil
import struct
import subprocess

import pytest

import morlix

# The Debian package of each program, for the skip reason.
PACKAGES = {
    "xxd": "xxd", "basenc": "coreutils", "base64": "coreutils",
    "uuencode": "sharutils", "uudecode": "sharutils", "qprint": "qprint",
    "binhex": "macutils", "hexbin": "macutils",
    "crc32": "libarchive-zip-perl", "rhash": "rhash",
}

# The programs are not what is tested: they run without the sanitizer runtime that
# tools/sanitize preloads into the interpreter.
_ENV = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def tool(argv, data=b"", cwd=None):
    """The standard output of a program run on `data`; the test skips when the
    program is missing and fails when it exits with an error."""
    if shutil.which(argv[0]) is None:
        pytest.skip(f"{argv[0]} is not installed (Debian package {PACKAGES[argv[0]]})")
    done = subprocess.run(argv, input=data, capture_output=True, cwd=cwd, env=_ENV)
    assert done.returncode == 0, f"{argv}: exit {done.returncode}: {done.stderr[-300:]!r}"
    return done.stdout


def _random(n, seed):
    return random.Random(seed).randbytes(n)


DATA = {
    "empty": b"",
    "1 byte": b"a",
    "2 bytes": b"\x00\xff",
    "3 bytes": b"abc",
    "45 bytes": _random(45, 45),
    "57 bytes": _random(57, 57),
    "76 bytes": _random(76, 76),
    "every byte": bytes(range(256)),
    "0x90 runs": b"\x90" * 5 + b"A" * 300 + b"\x90\x00\x90" + b"B" * 4 + b"\x90" * 256 + b"\x00" * 4,
    "random": _random(3000, 1),
    "random 64 KiB": _random(1 << 16, 2),
}

# Text as mail carries it, for quoted-printable's text mode: no CR outside a CR LF
# pair (morlix copies a lone CR, qprint reads it as a line end).
TEXT = {
    "empty": b"",
    "no line end": b"abc def",
    "ends in a blank": b"abc ",
    "blanks before line ends": b"a \nb\t\nc  \t \n \n\t\nd \r\ne\t\r\n",
    "lines of blanks": b"   \n\t\t\n \t \n \n",
    "dots and From": b".\nFrom here\n..\n.a\nFrom\n. \nx\n.",
    "CR LF": b"a\r\nb\r\n\r\n=\r\n",
    "mixed line ends": b"a\r\nb\nc \n\r\nd",
    "equals signs": b"a=b==\n=\n=41\n==",
    "line lengths": b"".join(c * n + end for c, n, end in [
        (b"a", 75, b"\n"), (b"b", 76, b"\n"), (b"c", 77, b"\n"), (b"d", 76, b"\r\n"),
        (b"e", 73, b"=\n"), (b"f", 74, b" \n"), (b"g", 75, b" \n"), (b"h", 200, b"\n")]),
    "8-bit": "Grüße aus Köln, café\n\t¿qué?\n".encode("latin-1") + bytes(range(0x7F, 0x100)),
    "random text": bytes(random.Random(3).choice(b"ab =\t\n._\xe9\x00F") for _ in range(5000)),
}

data_table = pytest.mark.parametrize("data", list(DATA.values()), ids=list(DATA))
text_table = pytest.mark.parametrize("text", list(TEXT.values()), ids=list(TEXT))


def lines_of(data, n):
    return [data[i:i + n] for i in range(0, len(data), n)]


def as_lf(text):
    """Text with its line ends made LF: quoted-printable text mode keeps line ends as
    lines, not as bytes, and each side picks its own."""
    return text.replace(b"\r\n", b"\n")


# ---------------------------------------------------------------- hexadecimal


@data_table
@pytest.mark.parametrize("encode, decode", [
    (["xxd", "-p"], ["xxd", "-r", "-p"]),
    (["basenc", "--base16"], ["basenc", "--base16", "-d"]),
], ids=["xxd", "basenc"])
def test_hex(encode, decode, data):
    theirs = tool(encode, data).replace(b"\n", b"")
    assert morlix.a2b_hex(theirs) == data
    ours = morlix.b2a_hex(data)
    assert ours == theirs.lower()
    # basenc reads uppercase digits only; morlix writes lowercase ones.
    assert tool(decode, ours.upper() if encode[0] == "basenc" else ours) == data


# ---------------------------------------------------------------- Base64


@data_table
@pytest.mark.parametrize("program", [["base64"], ["basenc", "--base64"]], ids=["base64", "basenc"])
def test_base64(program, data):
    assert tool([*program, "-w", "0"], data) == morlix.b2a_base64(data, newline=False)
    wrapped = tool([*program, "-w", "76"], data)
    # A text of 76-character lines is 57-byte pieces, each a line of its own.
    assert b"".join(morlix.b2a_base64(piece) for piece in lines_of(data, 57)) == wrapped
    assert morlix.a2b_base64(wrapped) == data
    assert morlix.a2b_base64(wrapped.replace(b"\n", b"\r\n")) == data
    assert tool([*program, "-d"], morlix.b2a_base64(data)) == data


@data_table
def test_base64url(data):
    # basenc writes the padding and needs it to read.
    theirs = tool(["basenc", "--base64url", "-w", "0"], data)
    assert morlix.b2a_base64url(data, padding=True) == theirs
    assert morlix.b2a_base64url(data) == theirs.rstrip(b"=")
    assert morlix.a2b_base64url(theirs) == morlix.a2b_base64url(theirs.rstrip(b"=")) == data
    assert tool(["basenc", "--base64url", "-d"], morlix.b2a_base64url(data, padding=True)) == data
    assert morlix.a2b_base64_strict(tool(["basenc", "--base64", "-w", "0"], data)) == data


# ---------------------------------------------------------------- uuencode


def uu_body(text, begin=b"begin 644 f", end=b"end"):
    """The lines between a uuencoded file's begin and end lines, each with its LF."""
    lines = text.split(b"\n")
    assert lines[0] == begin and end in lines, text[:200]
    return [line + b"\n" for line in lines[1:lines.index(end)]]


@data_table
def test_uuencode_writes_what_morlix_writes(data):
    body = uu_body(tool(["uuencode", "f"], data))
    # uuencode writes zero values as grave accents and ends with an empty line.
    pieces = lines_of(data, 45) + [b""]
    assert body == [morlix.b2a_uu(piece, backtick=True) for piece in pieces]
    assert b"".join(morlix.a2b_uu(line) for line in body) == data
    base64_body = uu_body(tool(["uuencode", "-m", "f"], data), b"begin-base64 644 f", b"====")
    assert base64_body == [morlix.b2a_base64(piece) for piece in lines_of(data, 45)]
    assert b"".join(morlix.a2b_base64(line) for line in base64_body) == data


@data_table
@pytest.mark.parametrize("backtick", [False, True])
@pytest.mark.parametrize("newline", [b"\n", b"\r\n"], ids=["LF", "CRLF"])
def test_uudecode_reads_morlix(data, backtick, newline):
    pieces = lines_of(data, 45) + [b""]
    body = b"".join(morlix.b2a_uu(piece, backtick=backtick) for piece in pieces)
    text = b"begin 644 f\n" + body + b"end\n"
    assert tool(["uudecode", "-o", "/dev/stdout"], text.replace(b"\n", newline)) == data


@data_table
def test_uudecode_reads_morlix_base64(data):
    # uudecode reads this form with LF line ends only.
    body = b"".join(morlix.b2a_base64(piece) for piece in lines_of(data, 45))
    text = b"begin-base64 644 f\n" + body + b"====\n"
    assert tool(["uudecode", "-o", "/dev/stdout"], text) == data


# ---------------------------------------------------------------- quoted-printable


@text_table
def test_qprint_text(text):
    for quotetabs in (False, True):
        assert as_lf(tool(["qprint", "-d"], morlix.b2a_qp(text, quotetabs=quotetabs))) == as_lf(text)
    # qprint writes CR LF line ends, and a soft line break after a last line without one.
    assert as_lf(morlix.a2b_qp(tool(["qprint", "-e"], text))) == as_lf(text)


@pytest.mark.parametrize("data", list(DATA.values()) + list(TEXT.values()),
                         ids=list(DATA) + [f"text: {name}" for name in TEXT])
def test_qprint_binary(data):
    assert tool(["qprint", "-d", "-b"], morlix.b2a_qp(data, istext=False)) == data
    assert morlix.a2b_qp(tool(["qprint", "-e", "-b"], data)) == data


# ---------------------------------------------------------------- BinHex 4


def _crc(data):
    return struct.pack(">H", morlix.crc_hqx(data, 0))


def write_hqx(name, data, rsrc):
    """A BinHex 4 file made with morlix: header, data fork and resource fork, each
    followed by its CRC-CCITT, run-length coded as one stream, in six-bit characters
    between colons, in lines of 64."""
    header = bytes([len(name)]) + name + b"\0TEXTMACA\0\0" + struct.pack(">II", len(data), len(rsrc))
    stream = header + _crc(header) + data + _crc(data) + rsrc + _crc(rsrc)
    text = b":" + morlix.b2a_hqx(morlix.rlecode_hqx(stream)) + b":"
    return b"(This file must be converted with BinHex 4.0)\n\n" + b"\n".join(lines_of(text, 64)) + b"\n"


def read_hqx(text):
    """The name, data fork and resource fork of a BinHex 4 file, read with morlix,
    each CRC checked."""
    decoded, done = morlix.a2b_hqx(text[text.index(b"\n:") + 2:])
    assert done == 1
    stream = morlix.rledecode_hqx(decoded)
    at = 1 + stream[0] + 11  # name, version, type, creator, flags
    data_length, rsrc_length = struct.unpack(">II", stream[at:at + 8])
    parts = []
    for length in (at + 8, data_length, rsrc_length):
        start = sum(len(part) + 2 for part in parts)
        part = stream[start:start + length]
        assert stream[start + length:start + length + 2] == _crc(part)
        parts.append(part)
    assert len(stream) == sum(len(part) + 2 for part in parts)
    header, data, rsrc = parts
    return header[1:1 + header[0]], data, rsrc


ignore_deprecation = pytest.mark.filterwarnings("ignore::DeprecationWarning")
newline_table = pytest.mark.parametrize("newline", [b"\n", b"\r\n"], ids=["LF", "CRLF"])


@ignore_deprecation
@data_table
@newline_table
def test_hexbin_reads_morlix(data, newline, tmp_path):
    (tmp_path / "in.hqx").write_bytes(write_hqx(b"name", data, data[::-1]).replace(b"\n", newline))
    tool(["hexbin", "-3", "-n", "out", "in.hqx"], cwd=tmp_path)
    assert (tmp_path / "out.data").read_bytes() == data
    assert (tmp_path / "out.rsrc").read_bytes() == data[::-1]


@ignore_deprecation
@data_table
@newline_table
@pytest.mark.parametrize("fork", ["-d", "-r"], ids=["data fork", "resource fork"])
def test_morlix_reads_binhex(data, newline, fork, tmp_path):
    (tmp_path / "f").write_bytes(data)
    name, data_fork, rsrc_fork = read_hqx(tool(["binhex", fork, "f"], cwd=tmp_path).replace(b"\n", newline))
    assert name == b"f"
    assert (data_fork, rsrc_fork) == ((data, b"") if fork == "-d" else (b"", data))


# ---------------------------------------------------------------- CRC-32


@data_table
@pytest.mark.parametrize("program", [["crc32"], ["rhash", "--printf=%c"]], ids=["crc32", "rhash"])
def test_crc32(program, data, tmp_path):
    (tmp_path / "f").write_bytes(data)
    theirs = int(tool([*program, "f"], cwd=tmp_path).split()[0], 16)
    assert morlix.crc32(data) == theirs
    third = len(data) // 3
    assert morlix.crc32(data[third:], morlix.crc32(data[:third])) == theirs


# ------------------------------------------------------- Base32 and Base85


def perl(module, script, data):
    """The output of a Perl one-liner that uses `module` on standard input; skips
    where Perl or the module is missing."""
    if shutil.which("perl") is None or subprocess.run(["perl", f"-M{module}", "-e", "1"],
                                                      capture_output=True, env=_ENV).returncode:
        package = "lib" + module.lower().replace("::", "-") + "-perl"
        pytest.skip(f"Perl's {module} is not installed (Debian package {package})")
    done = subprocess.run(["perl", f"-M{module}", "-e", f"binmode STDIN; binmode STDOUT; local $/; {script}"],
                          input=data, capture_output=True, env=_ENV)
    assert done.returncode == 0, f"{module}: exit {done.returncode}: {done.stderr[-300:]!r}"
    return done.stdout


@data_table
@pytest.mark.parametrize("hex_", [False, True], ids=["base32", "base32hex"])
def test_base32_with_basenc(data, hex_):
    option = "--base32hex" if hex_ else "--base32"
    ours = morlix.b2a_base32(data, hex=hex_)
    assert tool(["basenc", option, "-w", "0"], data) == ours
    assert tool(["basenc", option, "-d"], ours) == data
    assert morlix.a2b_base32(ours, hex=hex_) == data


@data_table
def test_z85_with_basenc(data):
    whole = data[:len(data) // 4 * 4]
    ours = morlix.b2a_z85(whole)
    assert tool(["basenc", "--z85", "-w", "0"], whole) == ours
    assert tool(["basenc", "--z85", "-d"], ours) == whole
    assert morlix.a2b_z85(ours) == whole


@data_table
def test_base32_with_convert_base32(data):
    # Convert::Base32 writes the RFC alphabet in lower case, without padding. From a
    # few KiB on, an input that is not whole groups gets characters too many at its
    # end (3001 bytes: 4804 characters, not 4802), so the long inputs are cut to
    # 1 KiB for it; basenc checks them whole.
    data = data[:1024 + 1]
    theirs = perl("Convert::Base32", "print encode_base32(<STDIN>)", data)
    padded = theirs + b"=" * (-len(theirs) % 8)
    assert morlix.a2b_base32(padded, casefold=True) == data
    ours = morlix.b2a_base32(data)
    assert theirs == ours.rstrip(b"=").lower()
    assert perl("Convert::Base32", "print decode_base32(<STDIN>)", ours.rstrip(b"=")) == data


@data_table
@pytest.mark.parametrize("fold_spaces", [False, True], ids=["z", "z and y"])
def test_ascii85_with_convert_ascii85(data, fold_spaces):
    # Zero and space groups among the data, which the two abbreviate.
    data = data[:40] + bytes(8) + data[40:80] + b"    " + b" " * 3 + data[80:]
    option = "{compress_space => 1}" if fold_spaces else "{}"
    theirs = perl("Convert::Ascii85", f"print Convert::Ascii85::encode(<STDIN>, {option})", data)
    assert morlix.b2a_ascii85(data, fold_spaces=fold_spaces) == theirs
    assert morlix.a2b_ascii85(theirs) == data
    ours = morlix.b2a_ascii85(data, fold_spaces=fold_spaces, wrap=75)
    assert perl("Convert::Ascii85", "print Convert::Ascii85::decode(<STDIN>)", ours) == data
