"""The morlix program, as installed beside the interpreter: every form both ways on
the sizes where chunking and threads could go wrong, byte for byte against the
programs that speak the same forms (basenc, base64, xxd, qprint, sharutils), and the
faults: bad data (the good part, then the message with the offset), missing and
unreadable inputs, full devices and closed pipes, interrupts, bad options, and
uuencoded files that name a path or a mode."""
import errno
import os
import platform
import random
import shutil
import signal
import stat
import subprocess
import sys
import sysconfig
import threading
import time
import zlib

import pytest

import morlix

PROGRAM = os.path.join(sysconfig.get_path("scripts"), "morlix")


def _command():
    """The words that start the program. Under user-mode emulation with no binfmt
    entry for the emulated processor (the ARM64 wheels' suites) the kernel cannot
    start it, and the emulator does, as it runs the interpreter."""
    if not os.access(PROGRAM, os.X_OK):
        return None
    try:
        subprocess.run([PROGRAM, "--version"], capture_output=True)
        return [PROGRAM]
    except OSError as error:
        if error.errno != errno.ENOEXEC:
            raise
    emulator = shutil.which(f"qemu-{platform.machine()}", path="/usr/local/bin:/usr/bin:/bin")
    return [emulator, PROGRAM] if emulator else None


COMMAND = _command()
pytestmark = pytest.mark.skipif(COMMAND is None, reason=f"{PROGRAM} is not installed or cannot be started here")

# Under user-mode emulation (tools/cross-test, the ARM64 wheels) everything runs tens
# of times slower: the large inputs shrink.
LARGE = 1 if os.environ.get("MORLIX_EMULATED") else 4

# The programs compared with are not what is tested: no sanitizer runtime for them.
ENV = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def run(args, data=b"", **kw):
    return subprocess.run([*COMMAND, *args], input=data, capture_output=True, env=ENV, **kw)


def ok(args, data=b"", **kw):
    done = run(args, data, **kw)
    assert done.returncode == 0, (args, done.returncode, done.stderr[-500:])
    assert done.stderr == b""
    return done.stdout


def tool(argv, data=b"", cwd=None):
    if shutil.which(argv[0]) is None:
        pytest.skip(f"{argv[0]} is not installed")
    done = subprocess.run(argv, input=data, capture_output=True, cwd=cwd, env=ENV)
    assert done.returncode == 0, (argv, done.stderr[-300:])
    return done.stdout


def needs(args):
    """Skips where this build's stream facade cannot code the form yet."""
    done = run(args)
    if done.returncode == 2 and b"not available in this build" in done.stderr:
        pytest.skip(done.stderr.decode().strip())


def _random(n, seed):
    return random.Random(seed).randbytes(n)


# Sizes around groups, lines and the chunks the reader cuts (up to 1 MiB each).
SIZES = [0, 1, 2, 3, 4, 5, 44, 45, 46, 57, 58, 1000, (1 << 20) - 1, (LARGE << 20) + 7]
DATA = {n: _random(n, n) for n in SIZES}

FORMS = ["--base64", "--base64url", "--base32", "--base32hex", "--base16", "--hex", "--z85", "--ascii85", "--qp",
         "--uu"]


def sized_for(form, data):
    # Z85 takes whole groups only.
    return data[: len(data) // 4 * 4] if form == "--z85" else data


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("threads", ["1", "4"])
def test_round_trip(form, threads):
    needs([form])
    needs([form, "-d"])
    # Random bytes are no text: line ends in them are data.
    encode = [form, "--binary"] if form == "--qp" else [form]
    for data in DATA.values():
        data = sized_for(form, data)
        text = ok([*encode, "--threads", threads], data)
        assert ok([form, "-d", "--threads", threads], text) == data, len(data)
        # Line ends as CR LF are read the same.
        if form not in ("--qp", "--uu"):
            assert ok([form, "-d"], text.replace(b"\n", b"\r\n")) == data


@pytest.mark.parametrize("form", ["--base64", "--base16", "--hex", "--uu", "--qp", "--base32", "--z85"])
def test_threads_write_the_same_text(form):
    needs([form])
    data = sized_for(form, _random(LARGE << 20, 5) + b"\n".join(b"line %d" % k for k in range(LARGE * 25000)))
    one = ok([form, "--threads", "1"], data)
    for threads in ("2", "8"):
        assert ok([form, "--threads", threads], data) == one


# ---------------------------------------------------------------- the others' text

INTEROP = [_random(n, n) for n in (0, 1, 2, 3, 56, 57, 58, 76, 1000, 70000)] + [bytes(range(256)) * 3]


@pytest.mark.parametrize("form, theirs", [
    ("--base64", ["basenc", "--base64"]),
    ("--base64", ["base64"]),
    ("--base64url", ["basenc", "--base64url"]),
    ("--base32", ["basenc", "--base32"]),
    ("--base32hex", ["basenc", "--base32hex"]),
    ("--base16", ["basenc", "--base16"]),
    ("--z85", ["basenc", "--z85"]),
])
@pytest.mark.parametrize("wrap", [None, "0", "10", "64", "76"])
def test_basenc(form, theirs, wrap):
    needs([form])
    wrap_args = [] if wrap is None else ["-w", wrap]
    for data in INTEROP:
        data = sized_for(form, data)
        text = tool([*theirs, *wrap_args], data)
        assert ok([form, *wrap_args], data) == text
        needs([form, "-d"])
        assert ok([form, "-d"], text) == data
        assert tool([*theirs, "-d"], ok([form, *wrap_args], data)) == data


def test_xxd():
    for data in INTEROP:
        text = tool(["xxd", "-p"], data)
        assert ok(["--hex", "-w", "60"], data) == text
        assert ok(["--hex", "-d"], text) == data
        assert tool(["xxd", "-r", "-p"], ok(["--hex"], data)) == data


QP_TEXT = [
    b"", b"abc", b"a \nb\t\nc\n", b"=\n==\n", b"." + b"x" * 100 + b"\n", b"line\n" * 1000,
    "Grüße aus Köln\n".encode("latin-1"), b"a" * 75 + b"\n" + b"b" * 76 + b"\n" + b"c" * 77 + b"\n",
]


def test_qprint():
    needs(["--qp"])
    # qprint places its soft line breaks otherwise than b2a_qp, and decodes CR LF to
    # LF: each reads the other's text, and the program writes what b2a_qp writes.
    big = b"".join(QP_TEXT) * 300 + b"x" * (1 << 20) + b"\n"
    for text in QP_TEXT + [big]:
        ours = ok(["--qp"], text)
        if len(text) < 10000:
            assert ours == morlix.b2a_qp(text)
        assert tool(["qprint", "-d"], ours) == text
        assert tool(["qprint", "-d"], ok(["--qp", "--crlf"], text)) == text
        assert ok(["--qp", "-d"], tool(["qprint", "-e"], text)).replace(b"\r\n", b"\n") == text
    binary = bytes(range(256)) * 5000
    assert tool(["qprint", "-d", "-b"], ok(["--qp", "--binary"], binary)) == binary
    assert ok(["--qp", "-d"], tool(["qprint", "-e", "-b"], binary)) == binary


def test_qp_lines_stay_short():
    needs(["--qp"])
    # A line longer than a chunk, and binary data, are cut where a chunk ends, with a
    # soft line break there: no line grows longer than b2a_qp makes its lines.
    for args, data in [([], b"a" * (3 << 20) + b"\n"), (["--binary"], _random(3 << 20, 7)),
                       ([], b"=" * 100 + b" \t" * (1 << 20))]:
        longest = max(map(len, morlix.b2a_qp(data, istext=not args).split(b"\n")))
        for threads in ("1", "4"):
            text = ok(["--qp", *args, "--threads", threads], data)
            assert max(map(len, text.split(b"\n"))) <= longest
            assert ok(["--qp", "-d"], text) == data


def test_uuencode(tmp_path):
    for k, data in enumerate(INTEROP + [_random(3 << 20, 9)]):
        path = tmp_path / "data"
        path.write_bytes(data)
        path.chmod(0o640)
        # The begin line has the file's mode and name, as uuencode FILE NAME writes it.
        text = tool(["uuencode", str(path), "data"])
        assert ok(["--uu", str(path)]) == text
        assert ok(["--uu", "--name", "other"], data).split(b"\n", 1)[1] == text.split(b"\n", 1)[1]
        assert ok(["--uu", "-d"], text) == data
        # uudecode writes the file the begin line names, in its own folder.
        out = tmp_path / "out"
        out.mkdir(exist_ok=True)
        tool(["uudecode"], ok(["--uu", "--name", "back", str(path)]), cwd=out)
        assert (out / "back").read_bytes() == data
        assert stat.S_IMODE((out / "back").stat().st_mode) == 0o640
        (out / "back").unlink()


# ---------------------------------------------------------------- bad data

BAD = [
    # form, input, the good part written, offset
    (["--hex", "-d"], b"6162zz", b"ab", 4),
    (["--base16", "-d"], b"6162\r\n7a7g\n", b"abz", 9),
    (["--base64", "-d"], b"QUJDRA", b"ABC", 6),
    (["--base64", "-d"], b"QUJD\nQ!JD", b"ABC", 6),
    (["--base64", "-d", "-i"], b"QUJD\nQUJ=D", b"ABC", 9),
    # Padding ends the text: the first "=" of a text that goes on is the fault.
    (["--base32", "-d"], b"MFRGG===\nMFRGG===", b"", 5),
    (["--z85", "-d"], b"vpA.S\nvpA.\n", b"abcd", 11),
    (["--uu", "-d"], b"begin 644 f\n#86)C\n#8a)C\n`\nend\n", b"abc", 20),
    (["--uu", "-d"], b"begin 644 f\n#86)C\n", b"abc", 18),
    (["--uu", "-d"], b"no file here\n", b"", 13),
]


@pytest.mark.parametrize("args, data, good, offset", BAD)
def test_bad_data(args, data, good, offset, tmp_path):
    needs(args)
    done = run(args, data)
    assert done.returncode == 1
    assert done.stdout == good
    assert done.stderr.startswith(b"morlix: standard input: invalid input at offset %d: " % offset), done.stderr
    # From a file: its name; with -o: no output at all, and an existing OUT kept.
    path = tmp_path / "bad"
    path.write_bytes(data)
    out = tmp_path / "out"
    out.write_bytes(b"old")
    done = run([*args, "-o", str(out), str(path)])
    assert done.returncode == 1
    assert done.stderr.startswith(b"morlix: %s: invalid input at offset %d: " % (bytes(path), offset))
    assert out.read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["bad", "out"]


def test_a_large_fault_writes_all_before_it():
    data = _random(LARGE << 20, 3)
    text = ok(["--hex"], data)
    # At the start of a line in the middle, in the second chunk or later.
    cut = text.index(b"\n", len(text) // 2) + 1
    done = run(["--hex", "-d"], text[:cut] + b"x" + text[cut:])
    assert done.returncode == 1
    assert done.stdout == data[: cut // 77 * 38]
    assert done.stderr.startswith(b"morlix: standard input: invalid input at offset %d: " % cut)


@pytest.mark.parametrize("form", ["--base64", "--base64url", "--base32", "--base16", "--z85"])
def test_faults_alike_from_a_file_and_a_pipe(form, tmp_path):
    # A regular file is decoded by chunks side by side on the guess that each starts
    # a group; where the guess fails, the text and the fault are those of one pass.
    data = _random(LARGE << 20, 11)[: (LARGE << 20) // 4 * 4]
    text = ok([form], data)
    middle = text.index(b"\n", len(text) // 2) + 1
    cases = {
        "clean": text,
        "bad byte": text[:middle] + b"!" + text[middle:],
        "padding inside": ok([form], sized_for(form, data[:999])) + text,
        "odd lines": ok([form, "-w", "75"], data),
        "CR LF": text.replace(b"\n", b"\r\n"),
        "lone CR": text[:middle] + b"\r" + text[middle:],
    }
    path = tmp_path / "text"
    for name, case in cases.items():
        path.write_bytes(case)
        piped = run([form, "-d"], case)
        for threads in ("1", "4"):
            mapped = run([form, "-d", "--threads", threads, str(path)])
            assert mapped.returncode == piped.returncode, name
            assert mapped.stdout == piped.stdout, name
            assert mapped.stderr == piped.stderr.replace(b"standard input", bytes(path)), name


@pytest.mark.parametrize("args, message", [
    (["-w", "-1"], b"invalid wrap size"),
    (["-w", "x"], b"invalid wrap size"),
    (["-w", ""], b"invalid wrap size"),
    (["--wrap=1e3"], b"invalid wrap size"),
    (["--frobnicate"], b"unrecognized option"),
    (["-q"], b"invalid option"),
    (["-w"], b"requires an argument"),
    (["--threads", "0"], b"invalid number of threads"),
    (["--base64", "--hex"], b"more than one text form"),
    (["a", "b"], b"extra operand"),
    (["--qp", "-w", "10"], b"-w does not apply"),
    (["--use-name"], b"--use-name is for uu decoding"),
    (["--crc32", "-d"], b"--crc32 takes only files"),
])
def test_usage_errors(args, message):
    done = run(args, b"data")
    assert done.returncode == 2
    assert done.stdout == b""
    assert message in done.stderr and b"Try 'morlix --help'" in done.stderr


def test_help_and_version():
    assert b"Usage: morlix" in ok(["--help"])
    assert ok(["--version"]) == b"morlix %s\n" % morlix.__version__.encode()


@pytest.mark.parametrize("args", [["--base64"], ["--hex"], ["--uu"], ["--base64", "-d"], ["--hex", "-d"]])
def test_empty_input(args):
    needs(args)
    out = ok(args, b"")
    if args == ["--uu"]:
        assert out == b"begin 644 -\n`\nend\n" or out.endswith(b" -\n`\nend\n")
    else:
        assert out == b""


def test_inputs_that_cannot_be_read(tmp_path):
    for path, reason in [(tmp_path / "missing", b"No such file or directory"), (tmp_path, b"Is a directory")]:
        done = run([str(path)])
        assert (done.returncode, done.stdout) == (1, b"")
        assert done.stderr == b"morlix: %s: %s\n" % (bytes(path), reason)
    locked = tmp_path / "locked"
    locked.write_bytes(b"secret")
    locked.chmod(0)
    if os.geteuid() == 0:
        # root reads every file: the program runs as nobody.
        tmp_path.chmod(0o755)
        done = subprocess.run([*COMMAND, str(locked)], capture_output=True, env=ENV, preexec_fn=lambda: os.setuid(65534))
    else:
        done = run([str(locked)])
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr == b"morlix: %s: Permission denied\n" % bytes(locked)


def test_input_growing_while_read(tmp_path):
    path = tmp_path / "growing"
    first = _random(LARGE << 21, 8)
    path.write_bytes(first)
    stop = threading.Event()

    def grow():
        with open(path, "ab") as f:
            for _ in range(256):
                if stop.is_set():
                    break
                f.write(b"z" * 65536)
                f.flush()
                time.sleep(0.001)

    writer = threading.Thread(target=grow)
    writer.start()
    try:
        text = ok(["--base64", "--threads", "4", str(path)])
    finally:
        stop.set()
        writer.join()
    data = morlix.a2b_base64(text)
    assert data.startswith(first) and data == path.read_bytes()[: len(data)]


def test_input_shrinking_while_read(tmp_path):
    path = tmp_path / "shrinking"
    path.write_bytes(_random(64 << 20, 6))
    process = subprocess.Popen([*COMMAND, "--hex", str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=ENV)
    # The program is held up by the pipe a few megabytes in; then the file is cut.
    process.stdout.read(1 << 16)
    time.sleep(0.2)
    os.truncate(path, 1 << 20)
    text = process.stdout.read()
    assert process.wait(timeout=60) == 1
    assert process.stderr.read().endswith(b"morlix: %s: the file shrank while it was read\n" % bytes(path))
    assert len(text) < 32 << 20


def test_input_read_from_where_it_stands(tmp_path):
    # Standard input may be a file some of which was read before the program: its
    # size from there counts, and a decoder that reads it again after a failed guess
    # starts from there too, as do the fault's offsets.
    data = _random(LARGE << 21, 12)
    text = ok(["--base64"], data)
    bad = text.index(b"\n", len(text) // 2) + 1
    path = tmp_path / "input"
    for args, body, expected in (
        (["--hex", "-w", "0"], data, data.hex().encode()),
        (["-d", "--threads", "4"], text, data),
        (["-d", "--threads", "4"], text[:bad] + b"!" + text[bad:], None),
    ):
        path.write_bytes(b"x" * 1000 + body)
        with open(path, "rb") as f:
            f.seek(1000)
            done = subprocess.run([*COMMAND, *args], stdin=f, capture_output=True, env=ENV)
        if expected is None:
            assert done.returncode == 1
            assert done.stderr.startswith(b"morlix: standard input: invalid input at offset %d: " % bad)
            assert done.stdout == data[: bad // 77 * 57]
        else:
            assert (done.returncode, done.stderr) == (0, b"")
            assert done.stdout == expected


def test_closed_pipe_is_quiet():
    data = _random(LARGE << 22, 64)
    for args in (["--base64"], ["--hex", "--threads", "4"], ["--uu"]):
        writer = subprocess.Popen([*COMMAND, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=ENV)
        feeder = threading.Thread(target=feed_quietly, args=(writer.stdin, data))
        feeder.start()
        # What `| head -c 1` does: one byte read, and the pipe closed.
        assert len(writer.stdout.read(1)) == 1
        writer.stdout.close()
        # Ended by SIGPIPE, as filters are, without a word.
        assert writer.wait(timeout=60) == -signal.SIGPIPE
        feeder.join()
        assert writer.stderr.read() == b""


def feed_quietly(pipe, data):
    try:
        pipe.write(data)
        pipe.close()
    except BrokenPipeError:
        pass


def test_output_replaced_only_when_done(tmp_path):
    out = tmp_path / "out"
    out.write_bytes(b"old")
    out.chmod(0o604)
    ok(["--hex", "-o", str(out)], b"\x01\x02")
    assert out.read_bytes() == b"0102\n"
    # The mode of the file replaced is kept.
    assert stat.S_IMODE(out.stat().st_mode) == 0o604
    # A link is followed: the file it names is replaced, the link stays.
    link = tmp_path / "link"
    link.symlink_to(out)
    ok(["--hex", "-o", str(link)], b"\x03")
    assert link.is_symlink() and out.read_bytes() == b"03\n"
    new = tmp_path / "new"
    ok(["--hex", "-o", str(new)], b"")
    assert new.read_bytes() == b""
    assert sorted(os.listdir(tmp_path)) == ["link", "new", "out"]
    # A folder where no temporary file can be made: a message, nothing written.
    if os.geteuid() != 0:
        locked = tmp_path / "locked"
        locked.mkdir()
        locked.chmod(0o555)
        done = run(["-o", str(locked / "x")], b"a")
        assert done.returncode == 1 and b"cannot create a temporary file" in done.stderr


def test_interrupt_leaves_no_file(tmp_path):
    out = tmp_path / "out"
    for existing in (None, b"old"):
        if existing:
            out.write_bytes(existing)
        process = subprocess.Popen([*COMMAND, "--base64", "-o", str(out)], stdin=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=ENV)
        process.stdin.write(_random(4 << 20, 4))
        process.stdin.flush()
        # Still reading: the input stays open. The temporary file is there by now.
        deadline = time.time() + 10
        while len(os.listdir(tmp_path)) < (2 if existing else 1) and time.time() < deadline:
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        assert process.wait(timeout=10) == 130
        process.stdin.close()
        assert process.stderr.read() == b""
        if existing:
            assert os.listdir(tmp_path) == ["out"] and out.read_bytes() == existing
        else:
            assert os.listdir(tmp_path) == []


def test_progress():
    data = _random(8 << 20, 8)
    # Asked for: on standard error, a pipe here, and cleared at the end.
    process = subprocess.Popen([*COMMAND, "--hex", "--progress"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=ENV)

    def feed():
        for k in range(0, len(data), 1 << 20):
            process.stdin.write(data[k:k + (1 << 20)])
            time.sleep(0.05)
        process.stdin.close()

    feeder = threading.Thread(target=feed)
    feeder.start()
    text = process.stdout.read()
    feeder.join()
    assert process.wait() == 0
    err = process.stderr.read()
    assert morlix.a2b_hex(text.replace(b"\n", b"")) == data
    updates = err.count(b"\rmorlix: ")
    # About half a second of updates, at most ten a second.
    assert 1 <= updates <= 10, err
    assert err.endswith(b"\r\x1b[K") and b"MiB" in err
    # Not asked for, into a pipe: nothing.
    assert run(["--hex"], data).stderr == b""


def test_checksums(tmp_path):
    paths = []
    for k, data in enumerate([b"", b"123456789", _random(3 << 20, 3)]):
        path = tmp_path / f"f{k}"
        path.write_bytes(data)
        paths.append(path)
    out = ok(["--crc32", *map(str, paths)])
    assert out == b"".join(b"%08x  %s\n" % (zlib.crc32(p.read_bytes()), bytes(p)) for p in paths)
    out = ok(["--crc-hqx", *map(str, paths)])
    assert out == b"".join(b"%04x  %s\n" % (morlix.crc_hqx(p.read_bytes(), 0), bytes(p)) for p in paths)
    assert ok(["--crc32"], b"123456789") == b"cbf43926  -\n"
    # A file that cannot be read: a message, the others still printed, exit 1.
    done = run(["--crc-hqx", str(tmp_path / "none"), str(paths[1])])
    assert done.returncode == 1 and done.stdout == b"31c3  %s\n" % bytes(paths[1])


# ---------------------------------------------------------------- uuencoded files


def uu_file(data, mode="644", name="f"):
    return b"begin %s %s\n" % (mode.encode(), name.encode()) + b"".join(
        morlix.b2a_uu(data[k:k + 45], backtick=True) for k in range(0, len(data), 45)) + b"`\nend\n"


def test_uu_names_taken_only_when_plain(tmp_path):
    data = b"payload"
    for name in ("../x", "/etc/passwd", "a/b", "..", "."):
        done = run(["--uu", "-d", "--use-name"], uu_file(data, name=name), cwd=tmp_path)
        assert done.returncode == 1 and b"--use-name takes only a plain name" in done.stderr
        assert os.listdir(tmp_path) == []
    # Without --use-name the name is only a name: the text goes to standard output.
    assert ok(["--uu", "-d"], uu_file(data, name="/etc/passwd"), cwd=tmp_path) == data
    assert os.listdir(tmp_path) == []
    ok(["--uu", "-d", "--use-name"], uu_file(data, mode="600", name="plain"), cwd=tmp_path)
    assert (tmp_path / "plain").read_bytes() == data
    assert stat.S_IMODE((tmp_path / "plain").stat().st_mode) == 0o600 & ~current_umask()
    # An existing file keeps its mode.
    (tmp_path / "plain").chmod(0o644)
    ok(["--uu", "-d", "--use-name"], uu_file(b"new", mode="777", name="plain"), cwd=tmp_path)
    assert (tmp_path / "plain").read_bytes() == b"new"
    assert stat.S_IMODE((tmp_path / "plain").stat().st_mode) == 0o644


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_uu_file_layout():
    data = _random(1000, 1)
    # Lines before the begin line are passed over, and so is anything after end.
    text = b"From: someone\nSubject: x\n\n" + uu_file(data) + b"-- \nsignature\n"
    assert ok(["--uu", "-d"], text) == data
    assert ok(["--uu", "-d"], text.replace(b"\n", b"\r\n")) == data


def test_uu_text_that_decodes_to_more_than_it_is(tmp_path):
    # An empty line decodes to 42 zero bytes: text of such lines outgrows the chunk's
    # buffer and is written out as it comes, the named file opened first.
    text = b"begin 600 plain\n" + b"\n" * 100000 + b"#86)C\n`\nend\n"
    expected = morlix.a2b_uu(b"\n") * 100000 + b"abc"
    assert ok(["--uu", "-d"], text) == expected
    ok(["--uu", "-d", "--use-name"], text, cwd=tmp_path)
    assert (tmp_path / "plain").read_bytes() == expected


def test_uu_lines_as_the_line_decoder_reads_them():
    # Whole lines take a faster road than others; every line decodes as a2b_uu has it.
    full = morlix.b2a_uu(_random(45, 2), backtick=True)
    odd = [
        full, full.replace(b"`", b" "), full[:-1] + b"\r\n", full[:30] + b"\n",
        b"M" + b"\r" + full[2:], full[:-1] + b"  \n", b"#86)C\n", b"M\n",
    ]
    rng = random.Random(5)
    lines = [rng.choice(odd) for _ in range(60000)]
    text = b"begin 644 f\n" + b"".join(lines) + b"`\nend\n"
    expected = b"".join(morlix.a2b_uu(line) for line in lines)
    assert ok(["--uu", "-d"], text) == expected


# ---------------------------------------------------------------- devices

def in_namespace(script):
    """Runs a shell script where /dev/full and /dev/null are bind-mounted onto
    themselves, in a mount namespace of its own: a rename onto either fails there
    instead of replacing the machine's devices."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("needs root and unshare for a mount namespace")
    if COMMAND != [PROGRAM]:
        pytest.skip("the program starts only through its emulator here")
    wrapped = "mount --bind /dev/full /dev/full && mount --bind /dev/null /dev/null || exit 99; " + script
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", wrapped],
                          capture_output=True, env={**ENV, "MORLIX": PROGRAM})
    # Inside a chroot (the Debian unstable root of the newer interpreters) "/" is no
    # mount point, and unshare cannot make the namespace: nothing of the script ran.
    if done.returncode != 0 and done.stderr.startswith(b"unshare: "):
        pytest.skip(f"no mount namespace here: {done.stderr.decode(errors='replace').strip()}")
    if done.returncode == 99:
        pytest.skip("cannot bind-mount the devices onto themselves here")
    return done


def test_full_devices():
    before = {name: os.stat(name) for name in ("/dev/full", "/dev/null")}
    done = in_namespace('printf abc | "$MORLIX" > /dev/full; echo "status $?" >&2')
    assert done.stderr.endswith(b"morlix: standard output: No space left on device\nstatus 1\n"), done.stderr
    done = in_namespace('printf abc | "$MORLIX" -o /dev/full; echo "status $?" >&2; '
                        'test -c /dev/full && echo "still a device" >&2')
    assert done.stderr == b"morlix: /dev/full: No space left on device\nstatus 1\nstill a device\n", done.stderr
    # /dev/null takes it all, and a uuencoded file's mode never reaches it.
    done = in_namespace('printf "begin 400 x\\n#86)C\\n\\`\\nend\\n" | "$MORLIX" --uu -d -o /dev/null; '
                        'echo "status $?" >&2; stat -c "%F %a" /dev/null >&2')
    assert done.stderr == b"status 0\ncharacter special file 666\n", done.stderr
    for name, info in before.items():
        now = os.stat(name)
        assert (now.st_mode, now.st_rdev) == (info.st_mode, info.st_rdev)


def test_links_no_shared_library_but_the_runtimes():
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed")
    dynamic = subprocess.run(["readelf", "-d", PROGRAM], capture_output=True, text=True).stdout
    needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
    runtimes = ("libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux")
    assert all(name.startswith(runtimes) for name in needed), needed
