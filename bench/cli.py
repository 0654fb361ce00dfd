"""Times the morlix program against the programs that speak the same forms, on one
file in the page cache: CPU time (user + system) and wall time of each run, the
best of a few, and peak memory; then 1 thread against 4 for every form, the cost of
--progress, and the wall time of cat FILE > /dev/null in the same window.

    python bench/cli.py [--size BYTES] [--rounds N] [--program PATH] [--folder DIR]

Every program writes to /dev/null, except the uudecode rows: uudecode sets the mode
of what it writes, so it and morlix write a new file in a scratch folder there."""
import argparse
import os
import platform
import resource
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time


# A child's peak RSS counts what it had before exec, the memory of this interpreter
# that it was forked from: GNU time, a small process, starts the program and tells
# the program's own (and adds a millisecond of its own to the CPU time).
TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def measure(argv, stdin_path=None, stdout_path="/dev/null", cwd=None, rounds=3):
    """The best CPU seconds, the best wall seconds and the largest peak RSS (KiB) of
    `rounds` runs."""
    best_cpu = best_wall = float("inf")
    peak = 0
    with tempfile.NamedTemporaryFile("r") as report:
        for _ in range(rounds):
            command = [TIME, "-f", "%M", "-o", report.name, *argv] if TIME else argv
            with open(stdin_path or os.devnull, "rb") as stdin, open(stdout_path, "wb") as stdout:
                start = time.perf_counter()
                process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, cwd=cwd)
                _, status, usage = os.wait4(process.pid, 0)
                wall = time.perf_counter() - start
            if status != 0:
                raise SystemExit(f"{argv}: exit status {status}")
            best_cpu = min(best_cpu, usage.ru_utime + usage.ru_stime)
            best_wall = min(best_wall, wall)
            if TIME:
                report.seek(0)
                peak = max(peak, int(report.read().split()[-1]))
            else:
                peak = max(peak, usage.ru_maxrss)
    return best_cpu, best_wall, peak


def make_input(path, size):
    """Random bytes, written once and read once so that they are in the page cache."""
    with open(path, "wb") as f:
        left = size
        while left:
            piece = min(left, 1 << 24)
            f.write(os.urandom(piece))
            left -= piece
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def text_input(path, size):
    """Mail-like text for quoted-printable: lines of words, some 8-bit letters."""
    import random

    rng = random.Random(1)
    words = [b"the", b"morlix", b"program", b"converts", b"caf\xe9", b"d\xe9j\xe0", b"=", b"line", b"text"]
    with open(path, "wb") as f:
        written = 0
        while written < size:
            line = b" ".join(rng.choice(words) for _ in range(rng.randrange(3, 20))) + b"\n"
            block = line * 64
            f.write(block)
            written += len(block)


# form, morlix options, peer encoder argv, peer decoder argv (on the peer's own text)
FORMS = [
    ("base64", ["--base64"], ["basenc", "--base64"], ["basenc", "-d", "--base64"]),
    ("base64url", ["--base64url"], ["basenc", "--base64url"], ["basenc", "-d", "--base64url"]),
    ("base32", ["--base32"], ["basenc", "--base32"], ["basenc", "-d", "--base32"]),
    ("base32hex", ["--base32hex"], ["basenc", "--base32hex"], ["basenc", "-d", "--base32hex"]),
    ("base16", ["--base16"], ["basenc", "--base16"], ["basenc", "-d", "--base16"]),
    ("z85", ["--z85"], ["basenc", "--z85"], ["basenc", "-d", "--z85"]),
    ("hex (xxd -p)", ["--hex", "-w", "60"], ["xxd", "-p"], ["xxd", "-r", "-p"]),
    ("qp", ["--qp", "--crlf"], ["qprint", "-e"], ["qprint", "-d"]),
    ("uu", ["--uu"], ["uuencode", "INPUT", "data"], ["uudecode", "-o", "OUT"]),
    ("ascii85", ["--ascii85"], None, None),
]


def available(program, options, decode):
    done = subprocess.run([program, *options, *(["-d"] if decode else [])], input=b"", capture_output=True)
    return not (done.returncode == 2 and b"not available" in done.stderr)


def decoding(options):
    """The options of a form for decoding: no line width, no line ends to write."""
    kept = []
    skip = False
    for option in options:
        if skip:
            skip = False
        elif option == "-w":
            skip = True
        elif option != "--crlf":
            kept.append(option)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=1 << 30)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--program", default=os.path.join(sysconfig.get_path("scripts"), "morlix"))
    parser.add_argument("--folder", default=None, help="where the input files go (default: a temporary folder)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    folder = tempfile.mkdtemp(prefix="morlix-bench-cli-", dir=args.folder)
    try:
        run(program, folder, args)
    finally:
        shutil.rmtree(folder)


def run(program, folder, args):
    rounds = args.rounds
    size = args.size
    data = os.path.join(folder, "data")
    text = os.path.join(folder, "text")
    make_input(data, size)
    text_input(text, size)
    encoded = os.path.join(folder, "encoded")
    scratch = os.path.join(folder, "scratch")
    os.mkdir(scratch)
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"{cpu}, {os.cpu_count()} processors; load {os.getloadavg()[0]:.1f} at the start; "
          f"input {size / (1 << 20):.0f} MiB in the page cache; best of {rounds}")
    print()
    print(f"{'form':14s} {'dir':3s} {'peer':10s} {'morlix CPU':>10s} {'peer CPU':>9s} {'ratio':>6s} "
          f"{'morlix wall':>11s} {'peer wall':>9s} {'peak MiB':>8s}")
    peaks = []
    for form, options, encoder, decoder in FORMS:
        source = text if form == "qp" else data
        for decode in (False, True):
            if not available(program, decoding(options) if decode else options, decode):
                print(f"{form:14s} {'dec' if decode else 'enc':3s} (not in this build)")
                continue
            if decode:
                # The peer's own text where there is a peer, else morlix's.
                if encoder and shutil.which(encoder[0]):
                    argv = [a.replace("INPUT", source) for a in encoder]
                    with open(source, "rb") as stdin, open(encoded, "wb") as out:
                        subprocess.run(argv, stdin=stdin, stdout=out, check=True)
                else:
                    with open(source, "rb") as stdin, open(encoded, "wb") as out:
                        subprocess.run([program, *options], stdin=stdin, stdout=out, check=True)
                mine = [program, *decoding(options), "-d"]
                theirs = decoder
                stdin = encoded
            else:
                mine = [program, *options]
                theirs = encoder
                stdin = source
            out_path = "/dev/null"
            if form == "uu" and decode:
                # uudecode gives its output the begin line's mode: a new file here.
                out_file = os.path.join(scratch, "out")
                mine = [*mine, "-o", out_file]
                theirs = [a.replace("OUT", out_file) for a in theirs]
            if form == "uu" and not decode:
                theirs = [a.replace("INPUT", source) for a in theirs]
                mine = [*mine, source]
                stdin = None
            m_cpu, m_wall, m_peak = measure([*mine, "--threads", "1"], stdin, out_path, scratch, rounds)
            peaks.append(m_peak)
            if theirs and shutil.which(theirs[0]):
                p_cpu, p_wall, _ = measure(theirs, stdin, out_path, scratch, rounds)
                peer = theirs[0]
                ratio = f"{p_cpu / m_cpu:6.1f}"
                p_cpu_s, p_wall_s = f"{p_cpu:9.2f}", f"{p_wall:9.2f}"
            else:
                peer, ratio, p_cpu_s, p_wall_s = "-", "     -", "        -", "        -"
            print(f"{form:14s} {'dec' if decode else 'enc':3s} {peer:10s} {m_cpu:10.2f} {p_cpu_s} {ratio} "
                  f"{m_wall:11.2f} {p_wall_s} {m_peak / 1024:8.1f}", flush=True)
            if form == "uu" and decode:
                os.unlink(out_file)

    print()
    print("threads: wall seconds on 1 and 4 threads (morlix, best of the rounds)")
    print(f"{'form':14s} {'dir':3s} {'1 thread':>9s} {'4 threads':>9s} {'speedup':>7s} {'GB/s on 1':>9s} "
          f"{'peak MiB (8 threads)':>20s}")
    for form, options, _, _ in FORMS:
        source = text if form == "qp" else data
        for decode in (False, True):
            if not available(program, decoding(options) if decode else options, decode):
                continue
            if decode:
                with open(source, "rb") as stdin, open(encoded, "wb") as out:
                    subprocess.run([program, *options], stdin=stdin, stdout=out, check=True)
                argv = [program, *decoding(options), "-d"]
                stdin = encoded
            else:
                argv = [program, *options]
                stdin = source
            one_cpu, one, _ = measure([*argv, "--threads", "1"], stdin, "/dev/null", scratch, rounds)
            _, four, _ = measure([*argv, "--threads", "4"], stdin, "/dev/null", scratch, rounds)
            _, _, peak8 = measure([*argv, "--threads", "8"], stdin, "/dev/null", scratch, 1)
            peaks.append(peak8)
            print(f"{form:14s} {'dec' if decode else 'enc':3s} {one:9.2f} {four:9.2f} {one / four:7.2f} "
                  f"{os.path.getsize(stdin) / one_cpu / 1e9:9.2f} {peak8 / 1024:20.1f}", flush=True)

    print()
    with open(data, "rb") as stdin, open(encoded, "wb") as out:
        subprocess.run(["basenc", "--base64"] if shutil.which("basenc") else [program], stdin=stdin, stdout=out,
                       check=True)
    _, cat_wall, _ = measure(["cat", encoded], None, "/dev/null", scratch, rounds)
    d_cpu, d_wall, _ = measure([program, "-d", encoded], None, "/dev/null", scratch, rounds)
    _, p_wall, _ = measure([program, "-d", "--progress", encoded], None, "/dev/null", scratch, rounds)
    print(f"morlix -d --base64 on 76-column text: wall {d_wall:.3f} s, cat FILE > /dev/null {cat_wall:.3f} s: "
          f"{d_wall / cat_wall:.2f}x cat")
    print(f"--progress: wall {p_wall:.3f} s against {d_wall:.3f} s: {100 * (p_wall / d_wall - 1):+.1f}%")
    print(f"peak memory of any morlix run above: {max(peaks) / 1024:.1f} MiB")
    print(f"load {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    sys.exit(main())
