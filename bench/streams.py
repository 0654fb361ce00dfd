"""What the stream types cost a whole program, which bench.py's cells cannot show:

    python streams.py [--gib N] [--uu-mib N] [--rounds N] [--dir DIR] [--only memory|uu|lines]

memory  decoding a Base64 file of N GiB of data (default 1) by decode_into in a
        loop over 1 MiB pieces with one reused buffer, against a2b_base64 on the
        whole file read at once and against coreutils' base64 -d: each in a child
        process writing to /dev/null, its peak resident memory, page faults and
        CPU seconds.
uu      a whole uu file of N MiB (default 256), begin line to end line, written by
        Encoder("uu", name=..., mode=...) and read by Decoder("uu", whole_file=True)
        in a loop over 1 MiB pieces, and by morlix.open with shutil.copyfileobj,
        against sharutils' uuencode and uudecode on the same file, in CPU seconds
        (user + system, the file I/O included) of a child process each: rounds of
        all of them in turn (default 5), the median of each; the texts are checked
        to agree.

lines   hex, Base32, Z85 and strict Base64 text of 64 MiB in lines of 76 characters
        (Z85: 75; Base64 with LF and with CR LF) read by Decoder(skip="lines") with
        decode_into over 64 KiB pieces, against the same Decoder on the text in one
        line (nothing to skip) and against the one-shot decoder of that line: best
        of five, in GB/s of text; a ratio is the other's time over the lines' time
        for the same data.

The files go to DIR (default: a new temporary folder), which is removed after.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

import morlix

MIB = 1 << 20
PIECE = MIB

DECODE_INTO = r"""
import os, sys, morlix
decoder = morlix.Decoder("base64")
piece, out = bytearray(PIECE), bytearray(PIECE)
sink = os.open(os.devnull, os.O_WRONLY)
with open(sys.argv[1], "rb", buffering=0) as source:
    while True:
        count = source.readinto(piece)
        final = count == 0
        view = memoryview(piece)[:count]
        while True:
            consumed, written = decoder.decode_into(view, out, final)
            os.write(sink, memoryview(out)[:written])
            view = view[consumed:]
            if not decoder.output_full:
                break
        if final:
            break
"""

ONE_SHOT = r"""
import os, sys, morlix
with open(sys.argv[1], "rb") as source:
    data = morlix.a2b_base64(source.read())
sink = os.open(os.devnull, os.O_WRONLY)
os.write(sink, data)
"""

STREAM_FILE = r"""
import shutil, sys, morlix
with morlix.open(sys.argv[1]) as source, open("/dev/null", "wb") as sink:
    shutil.copyfileobj(source, sink, PIECE)
"""

UU_ENCODE = r"""
import sys, morlix
encoder = morlix.Encoder("uu", name="data.bin", mode=0o644)
with open(sys.argv[1], "rb", buffering=0) as source, open(sys.argv[2], "wb") as target:
    piece = bytearray(PIECE)
    while True:
        count = source.readinto(piece)
        target.write(encoder.encode(memoryview(piece)[:count], count == 0))
        if not count:
            break
"""

UU_OPEN_ENCODE = r"""
import shutil, sys, morlix
with open(sys.argv[1], "rb") as source, morlix.open(sys.argv[2], "wb", format="uu", name="data.bin") as target:
    shutil.copyfileobj(source, target, PIECE)
"""

UU_OPEN_DECODE = r"""
import shutil, sys, morlix
with morlix.open(sys.argv[1], format="uu", whole_file=True) as source, open(sys.argv[2], "wb") as target:
    shutil.copyfileobj(source, target, PIECE)
"""

UU_DECODE = r"""
import sys, morlix
decoder = morlix.Decoder("uu", whole_file=True)
with open(sys.argv[1], "rb", buffering=0) as source, open(sys.argv[2], "wb") as target:
    piece = bytearray(PIECE)
    while True:
        count = source.readinto(piece)
        target.write(decoder.decode(memoryview(piece)[:count], count == 0))
        if not count:
            break
"""


def child(command, stdout=subprocess.DEVNULL):
    """Runs command; (CPU seconds, peak resident KiB, minor + major page faults)."""
    process = subprocess.Popen(command, stdout=stdout)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise SystemExit(f"{command[:3]} failed with status {status}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, usage.ru_minflt + usage.ru_majflt


def python(code, *args):
    return [sys.executable, "-c", f"PIECE = {PIECE}\n" + code, *args]


def memory(folder, gib):
    data = os.path.join(folder, "data.b64")
    chunk = os.urandom(57 * 1024 * 16)  # whole 76-character lines
    with open(data, "wb") as target:
        for _ in range(gib * 1024 * MIB // len(chunk)):
            target.write(morlix.Encoder("base64", wrap=76).encode(chunk, final=True))
    size = os.path.getsize(data)
    print(f"\nmemory: Base64 text of {size / MIB:.0f} MiB ({gib} GiB of data), 76-character lines, "
          f"decoded to /dev/null")
    print(f"  {'':34} {'CPU s':>8} {'peak RSS MiB':>13} {'page faults':>12}")
    rows = [("decode_into, 1 MiB pieces", python(DECODE_INTO, data)),
            ("morlix.open + copyfileobj", python(STREAM_FILE, data)),
            ("a2b_base64 on the whole file", python(ONE_SHOT, data))]
    if shutil.which("base64"):
        rows.append(("coreutils base64 -d", ["base64", "-d", data]))
    for label, command in rows:
        cpu, rss, faults = child(command)
        print(f"  {label:34} {cpu:8.2f} {rss / 1024:13.1f} {faults:12d}")
    os.remove(data)


def uu(folder, mib, rounds):
    data = os.path.join(folder, "data.bin")
    with open(data, "wb") as target:
        for _ in range(mib):
            target.write(os.urandom(MIB))
    os.chmod(data, 0o644)
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    print(f"\nuu: a whole file of {mib} MiB, CPU seconds (user + system) of one process, "
          f"median of {rounds} rounds")
    # Encoders write the file; decoders read uuencode's. Each writes a new file.
    rows = {
        "encode": [("Encoder, 1 MiB pieces", python(UU_ENCODE, data, path("ours.uu")), path("ours.uu")),
                   ("morlix.open + copyfileobj", python(UU_OPEN_ENCODE, data, path("open.uu")), path("open.uu")),
                   ("uuencode", ["uuencode", data, "data.bin"], path("theirs.uu"))],
        "decode": [("Decoder, 1 MiB pieces", python(UU_DECODE, path("theirs.uu"), path("ours.bin")), path("ours.bin")),
                   ("morlix.open + copyfileobj", python(UU_OPEN_DECODE, path("theirs.uu"), path("open.bin")),
                    path("open.bin")),
                   ("uudecode", ["uudecode", "-o", path("theirs.bin"), path("theirs.uu")], path("theirs.bin"))],
    }
    times = {(way, label): [] for way, entries in rows.items() for label, _, _ in entries}

    def run(way, label, command, output):
        if os.path.exists(output):
            os.remove(output)
        if label == "uuencode":
            with open(output, "wb") as target:
                times[way, label].append(child(command, stdout=target)[0])
        else:
            times[way, label].append(child(command)[0])

    for _ in range(rounds):
        for way in ("encode", "decode"):
            for label, command, output in rows[way]:
                run(way, label, command, output)
    # The same body (the begin lines differ only where uuencode takes the mode from
    # the file, here the same 644), and the same data back.
    with open(path("theirs.uu"), "rb") as file:
        theirs = file.read()
    same_text = all(open(path(name), "rb").read() == theirs for name in ("ours.uu", "open.uu"))
    with open(data, "rb") as file:
        original = file.read()
    same_data = all(open(path(name), "rb").read() == original for name in ("ours.bin", "open.bin", "theirs.bin"))
    for way, peer in (("encode", "uuencode"), ("decode", "uudecode")):
        theirs_s = statistics.median(times[way, peer])
        for label, _, _ in rows[way]:
            ours = statistics.median(times[way, label])
            ratio = "" if label == peer else f"  {theirs_s / ours:5.1f}x {peer}"
            print(f"  {way} {label:28} {ours:6.3f} s{ratio}")
    print(f"  same text as uuencode: {same_text}; same data back: {same_data}")
    for name in ("data.bin", "ours.uu", "open.uu", "theirs.uu", "ours.bin", "open.bin", "theirs.bin"):
        if os.path.exists(path(name)):
            os.remove(path(name))


def lines(mib=64):
    import time
    data = os.urandom(mib * MIB)
    cases = [("hex", morlix.b2a_hex, morlix.a2b_hex, 76, b"\n"),
             ("base32", morlix.b2a_base32, morlix.a2b_base32, 76, b"\n"),
             ("z85", morlix.b2a_z85, morlix.a2b_z85, 75, b"\n"),
             ("base64_strict", lambda d: morlix.b2a_base64(d, newline=False), morlix.a2b_base64_strict, 76, b"\n"),
             ("base64_strict", lambda d: morlix.b2a_base64(d, newline=False), morlix.a2b_base64_strict, 76,
              b"\r\n")]
    piece = 64 * 1024
    out = bytearray(piece)

    def through(decoder, text):
        view = memoryview(text)
        decoder.reset()
        for at in range(0, len(text), piece):
            rest = view[at:at + piece]
            final = at + piece >= len(text)
            while True:
                consumed, _ = decoder.decode_into(rest, out, final)
                rest = rest[consumed:]
                if not decoder.output_full:
                    break

    def best(run):
        times = []
        for _ in range(5):
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
        return min(times)

    print(f"\nlines: {mib} MiB of data as text, Decoder.decode_into over 64 KiB pieces, GB/s of text")
    print(f"  {'':30} {'lines':>8} {'one line':>9} {'ratio':>6} {'one-shot':>9} {'ratio':>6}")
    for fmt, encode, decode, width, sep in cases:
        line = encode(data)
        text = sep.join(line[k:k + width] for k in range(0, len(line), width)) + sep
        wrapped = best(lambda: through(morlix.Decoder(fmt, skip="lines"), text))
        plain = best(lambda: through(morlix.Decoder(fmt), line))
        once = best(lambda: decode(line))
        label = f"{fmt} in lines of {width}" + (" CR LF" if sep == b"\r\n" else "")
        print(f"  {label:30} {len(text) / wrapped / 1e9:8.2f} {len(line) / plain / 1e9:9.2f} "
              f"{plain / wrapped:6.2f} {len(line) / once / 1e9:9.2f} {once / wrapped:6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gib", type=int, default=1)
    parser.add_argument("--uu-mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir")
    parser.add_argument("--only", choices=("memory", "uu", "lines"))
    args = parser.parse_args()
    print(f"Python {platform.python_version()}, {platform.processor() or platform.machine()}, "
          f"{os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}; morlix level "
          f"{morlix.__dispatch__['isa']}")
    folder = tempfile.mkdtemp(dir=args.dir)
    try:
        if args.only in (None, "lines"):
            lines()
        if args.only in (None, "memory"):
            memory(folder, args.gib)
        if args.only in (None, "uu"):
            try:
                morlix.Encoder("uu", name="x")
                morlix.Decoder("uu", whole_file=True)
            except ValueError as error:
                print(f"\nuu: not measured: {error}")
            else:
                if shutil.which("uuencode") and shutil.which("uudecode"):
                    uu(folder, args.uu_mib, args.rounds)
                else:
                    print("\nuu: not measured: sharutils' uuencode and uudecode are not installed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
