"""Throughput of every morlix function against its peers, measured in one process.

    python bench.py [--rounds N] [--only WORD] [--json PATH] [--quick]
                    [--against-library PATH --against-name NAME] [--simdutf PATH]

Each row of ROWS names a morlix function, the sizes to run it at, how to make its
input and the peers that do the same job. A row whose function this build lacks is
listed as absent and skipped, so rows for functions still to come can wait here.

Every cell (row and size) times each contender in turn, in a rotating order, for
a number of rounds; the median of the rounds is reported. Contenders:
  morlix       the installed module, with the kernels its dispatcher chose
  scalar       a second module object from the same library, executed with
               MORLIX_FORCE_SCALAR=1
  before       with --against-library, the module built from another revision
               (bench/run --against REV builds it), loaded from its own path
  control      with --control, a byte-identical copy of the installed library
               loaded from another file: the same code at other addresses, so
               its ratio shows how far placement alone moves a cell (at 16 B it
               can be 20%)
  peers        other modules doing the same job (bytes.hex(), zlib.crc32, ...)
  copy floor   bytes(memoryview(x)) for an x of the output's size (the input's
               for checksums): what it costs to make a bytes object that big
  simdutf      with --simdutf (or MORLIX_BENCH_SIMDUTF), the Base64 rows of
               bench/simdutf_peer.py: each vector level against simdutf's kernel
               of the same width, simdutf writing into a warm buffer
A ratio is the contender's time over morlix's: above 1 morlix is faster.
Rows marked large also run at 16, 64 and 256 MiB (not with --quick), with fewer
rounds of a few single calls each, without the scalar module, on inputs tiled
from a few MiB of pattern; the first call of each round is reported apart.
"""
import argparse
import gc
import importlib.util
import json
import os
import platform
import random
import shutil
import statistics
import sys
import tempfile
import time
import timeit
import warnings
import zlib

import morlix

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simdutf_peer  # noqa: E402  (beside this file)

# Timing peers of the checksums, where installed (bench/run installs them). Each is
# bound as a user would call it; a missing one leaves its column out.
try:
    import crcmod.predefined

    xmodem = crcmod.predefined.mkCrcFun("xmodem")
    crcmod_crc32 = crcmod.predefined.mkCrcFun("crc-32")
except ImportError:
    xmodem = crcmod_crc32 = None
try:
    from isal import isal_zlib

    isal_crc32 = isal_zlib.crc32
except ImportError:
    isal_crc32 = None
try:
    import fastcrc

    fastcrc_crc32, fastcrc_xmodem = fastcrc.crc32.iso_hdlc, fastcrc.crc16.xmodem
except ImportError:
    fastcrc_crc32 = fastcrc_xmodem = None
try:
    import anycrc

    anycrc_crc32, anycrc_xmodem = anycrc.Model("CRC32-ISO-HDLC").calc, anycrc.Model("CRC16-XMODEM").calc
except ImportError:
    anycrc_crc32 = anycrc_xmodem = None

PEER_NAMES = {"fromhex": bytes.fromhex, "crc32": zlib.crc32, "xmodem": xmodem, "crcmod_crc32": crcmod_crc32,
              "isal_crc32": isal_crc32, "fastcrc_crc32": fastcrc_crc32, "fastcrc_xmodem": fastcrc_xmodem,
              "anycrc_crc32": anycrc_crc32, "anycrc_xmodem": anycrc_xmodem}

KIB = 1 << 10
MIB = 1 << 20
SIZES = (16, KIB, MIB)
CRC_SIZES = (16, 64, KIB, 64 * KIB, MIB, 16 * MIB)
# 16 MiB shows where the fall starts without huge pages (results of twice the input
# fall there already); the targets are set at 64 MiB and 256 MiB.
LARGE_SIZES = (16 * MIB, 64 * MIB, 256 * MIB)
LARGE_ROUNDS = 3
LARGE_CALLS = 3  # single calls per round at the large sizes
# Inputs above this are tiled from a pattern of this size: making 256 MiB of
# prose word by word would take minutes.
PATTERN = 4 * MIB

warnings.simplefilter("ignore", DeprecationWarning)  # the BinHex functions warn on every call


def scalar_module():
    """A module object of the installed library that runs the scalar cores only."""
    saved = os.environ.get("MORLIX_FORCE_SCALAR")
    os.environ["MORLIX_FORCE_SCALAR"] = "1"
    try:
        return load_library(morlix.__file__)
    finally:
        if saved is None:
            del os.environ["MORLIX_FORCE_SCALAR"]
        else:
            os.environ["MORLIX_FORCE_SCALAR"] = saved


def load_library(path):
    """A module object named morlix made from the extension library at `path`,
    beside the installed one (each library is its own shared object)."""
    spec = importlib.util.spec_from_file_location("morlix", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def level_module(level):
    """A module object of the installed library capped at `level`."""
    saved = os.environ.get("MORLIX_MAX_ISA")
    os.environ["MORLIX_MAX_ISA"] = level
    try:
        return load_library(morlix.__file__)
    finally:
        if saved is None:
            del os.environ["MORLIX_MAX_ISA"]
        else:
            os.environ["MORLIX_MAX_ISA"] = saved


def control_module(directory):
    """The installed library copied to `directory` and loaded from there."""
    copy = os.path.join(directory, os.path.basename(morlix.__file__))
    shutil.copyfile(morlix.__file__, copy)
    return load_library(copy)


def before_module(path):
    """The module of another revision, with the dispatch variables of this run."""
    if os.path.samefile(path, morlix.__file__):
        raise SystemExit(f"--against-library {path} is the installed module itself")
    return load_library(path)


# ------------------------------------------------------------------ inputs

def tiled(make):
    """`make` for sizes up to PATTERN; above it, its PATTERN-byte output repeated."""
    def tiled_make(n, *args, **kwargs):
        if n <= PATTERN:
            return make(n, *args, **kwargs)
        unit = make(PATTERN, *args, **kwargs)
        return (unit * -(-n // PATTERN))[:n]
    tiled_make.__doc__ = make.__doc__
    return tiled_make


@tiled
def random_bytes(n, seed=1):
    return random.Random(seed).getrandbits(8 * n).to_bytes(n, "little") if n else b""


@tiled
def text_bytes(n, seed=2):
    """Mail-like text: words, punctuation, a few bytes beyond ASCII, CRLF line ends."""
    rng = random.Random(seed)
    words = [b"the", b"quick", b"brown", b"fox", b"jumps", b"over", b"lazy", b"dog", b"caf\xc3\xa9",
             b"=", b"a\tb", b"1999", b"Gr\xc3\xbc\xc3\x9fe", b"morlix,"]
    out = bytearray()
    column = 0
    while len(out) < n:
        word = rng.choice(words)
        out += word
        column += len(word)
        if column > 60:
            out += b"\r\n"
            column = 0
        else:
            out += b" "
    return bytes(out[:n])


PROSE_WORDS = (
    "the of and to a in is it that was he for on are with as his they be at one have this from "
    "or had by word but what some we can out other were all there when up use your how said an "
    "each she which do their time if will way about many then them write would like so these her "
    "long make thing see him two has look more day could go come did number sound no most people "
    "my over know water than call first who may down side been now find any new work part take "
    "get place made live where after back little only round man year came show every good me give "
    "our under name very through just form sentence great think say help low line differ turn cause "
    "much mean before move right boy old too same tell does set three want air well also play small "
    "end put home read hand port large spell add even land here must big high such follow act why "
    "ask men change went light kind off need house picture try us again animal point mother world"
).split()
# Text as mail programs send it in quoted-printable: lines longer than the 76
# characters an encoded line may have, so the encoder breaks most of them.
PROSE_WIDTH = 110


@tiled
def prose_bytes(n, line_end=b"\n", seed=4, width=PROSE_WIDTH):
    """Ordinary ASCII prose: sentences of common words in lines of at most `width`
    characters, with a blank line between paragraphs now and then."""
    rng = random.Random(seed)
    out = bytearray()
    line = ""
    capital = True
    while len(out) < n:
        word = rng.choice(PROSE_WORDS)
        if capital:
            word, capital = word.capitalize(), False
        if rng.random() < 0.08:
            word += rng.choice(".,,;?!.")
            capital = word[-1] in ".?!"
        if len(line) + 1 + len(word) > width:
            out += line.encode() + line_end
            if rng.random() < 0.1:
                out += line_end
            line = word
        else:
            line = f"{line} {word}" if line else word
    return bytes(out[:n])


@tiled
def runs_bytes(n, seed=3):
    """Data with runs, as the run-length coder meets it."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.choice(b"\x00\x90AB\xff")]) * rng.choice([1, 1, 2, 5, 40])
    return bytes(out[:n])


def wrap(text, width=76, line_end=b"\n"):
    return line_end.join(text[k:k + width] for k in range(0, len(text), width)) + line_end


def hex_text(n):
    return random_bytes(n // 2).hex()


def encoded_by(encoder, make, n, *, per_output=1.0, **kwargs):
    """Input for a decoder: the output of morlix's own encoder, about n bytes long."""
    raw = make(max(1, int(n * per_output)))
    return getattr(morlix, encoder)(raw, **kwargs)


def base64_lines(n, width=76, line_end=b"\n"):
    """About n bytes of Base64 text of random bytes in lines of `width` characters."""
    text = encoded_by("b2a_base64", random_bytes, n, per_output=0.75 * width / (width + len(line_end)),
                      newline=False)
    return wrap(text, width, line_end)


# ------------------------------------------------------------------- rows

class Row:
    """One job: `call` is the statement timed for morlix (and the scalar module),
    with `f` bound to the function and the names from `make(n)` in scope; `peers`
    maps a peer's label to its statement in the same scope (a peer whose module
    is not installed is left out). A large row also runs at LARGE_SIZES."""

    def __init__(self, label, function, make, call="f(data)", peers=None, sizes=SIZES,
                 floor="output", needs=(), large=False):
        self.label = label
        self.function = function
        self.make = make
        self.call = call
        self.peers = peers or {}
        self.sizes = sizes
        self.floor = floor
        self.needs = (function,) + tuple(needs)
        self.large = large

    def available(self):
        return all(hasattr(morlix, name) for name in self.needs)


ROWS = [
    Row("b2a_hex", "b2a_hex", lambda n: {"data": random_bytes(n)},
        peers={"bytes.hex()": "data.hex()"}, large=True),
    Row("hexlify", "hexlify", lambda n: {"data": random_bytes(n)},
        peers={"bytes.hex()": "data.hex()"}),
    Row("b2a_hex sep=':'", "b2a_hex", lambda n: {"data": random_bytes(n)}, call="f(data, ':')",
        peers={"bytes.hex(':')": "data.hex(':')"}),
    Row("b2a_hex sep=' ' bytes_per_sep=4", "b2a_hex", lambda n: {"data": random_bytes(n)},
        call="f(data, ' ', 4)", peers={"bytes.hex(' ', 4)": "data.hex(' ', 4)"}),
    Row("a2b_hex", "a2b_hex", lambda n: {"data": hex_text(n)},
        peers={"bytes.fromhex()": "fromhex(data)"}, large=True),
    Row("unhexlify", "unhexlify", lambda n: {"data": hex_text(n)},
        peers={"bytes.fromhex()": "fromhex(data)"}),
    Row("b2a_base64", "b2a_base64", lambda n: {"data": random_bytes(n)}, large=True),
    Row("a2b_base64", "a2b_base64",
        lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75, newline=False)},
        needs=("b2a_base64",)),
    Row("a2b_base64 76-char lines", "a2b_base64", lambda n: {"data": base64_lines(n)},
        needs=("b2a_base64",), large=True),
    Row("a2b_base64 76-char CRLF lines", "a2b_base64", lambda n: {"data": base64_lines(n, line_end=b"\r\n")},
        needs=("b2a_base64",)),
    Row("a2b_base64 64-char lines", "a2b_base64", lambda n: {"data": base64_lines(n, width=64)},
        needs=("b2a_base64",)),
    # URL-safe and strict Base64
    Row("b2a_base64url", "b2a_base64url", lambda n: {"data": random_bytes(n)}),
    Row("a2b_base64url", "a2b_base64url",
        lambda n: {"data": encoded_by("b2a_base64url", random_bytes, n, per_output=0.75)},
        needs=("b2a_base64url",)),
    Row("a2b_base64_strict", "a2b_base64_strict",
        lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75, newline=False)},
        needs=("b2a_base64",)),
    Row("b2a_uu", "b2a_uu", lambda n: {"data": random_bytes(n)}, sizes=(16, 45)),
    Row("a2b_uu", "a2b_uu", lambda n: {"data": encoded_by("b2a_uu", random_bytes, n, per_output=0.7)},
        sizes=(16, 62), needs=("b2a_uu",)),
    Row("b2a_qp", "b2a_qp", lambda n: {"data": text_bytes(n)}),
    Row("a2b_qp", "a2b_qp", lambda n: {"data": encoded_by("b2a_qp", text_bytes, n, per_output=0.85)},
        needs=("b2a_qp",)),
    Row("b2a_qp prose LF", "b2a_qp", lambda n: {"data": prose_bytes(n)}, large=True),
    Row("b2a_qp prose CRLF", "b2a_qp", lambda n: {"data": prose_bytes(n, b"\r\n")}),
    Row("b2a_qp random bytes", "b2a_qp", lambda n: {"data": random_bytes(n)}),
    Row("a2b_qp prose LF", "a2b_qp", lambda n: {"data": encoded_by("b2a_qp", prose_bytes, n, per_output=0.97)},
        needs=("b2a_qp",), large=True),
    Row("a2b_qp prose CRLF", "a2b_qp",
        lambda n: {"data": encoded_by("b2a_qp", lambda k: prose_bytes(k, b"\r\n"), n, per_output=0.97)},
        needs=("b2a_qp",)),
    # Binary data as quoted-printable: "=XX" for about five bytes in eight, a soft
    # line break every 76 characters.
    Row("a2b_qp random bytes", "a2b_qp",
        lambda n: {"data": encoded_by("b2a_qp", random_bytes, n, per_output=0.43, istext=False)},
        needs=("b2a_qp",)),
    Row("b2a_hqx", "b2a_hqx", lambda n: {"data": random_bytes(n)}, large=True),
    Row("a2b_hqx", "a2b_hqx",
        lambda n: {"data": encoded_by("b2a_hqx", random_bytes, n, per_output=0.75) + b":"},
        needs=("b2a_hqx",)),
    Row("rlecode_hqx", "rlecode_hqx", lambda n: {"data": runs_bytes(n)}),
    Row("rlecode_hqx random bytes", "rlecode_hqx", lambda n: {"data": random_bytes(n)}, large=True),
    Row("rledecode_hqx", "rledecode_hqx", lambda n: {"data": encoded_by("rlecode_hqx", runs_bytes, n)},
        needs=("rlecode_hqx",)),
    Row("crc_hqx", "crc_hqx", lambda n: {"data": random_bytes(n)}, call="f(data, 0)", floor="input",
        sizes=CRC_SIZES,
        peers={"fastcrc": "fastcrc_xmodem(data)", "anycrc": "anycrc_xmodem(data)", "crcmod": "xmodem(data)"}),
    Row("crc32", "crc32", lambda n: {"data": random_bytes(n)}, floor="input", sizes=CRC_SIZES,
        peers={"isal": "isal_crc32(data)", "fastcrc": "fastcrc_crc32(data)", "anycrc": "anycrc_crc32(data)",
               "crcmod": "crcmod_crc32(data)", "zlib.crc32": "crc32(data)"}),
    # Base32 and Base85
    Row("b2a_base32", "b2a_base32", lambda n: {"data": random_bytes(n)}),
    Row("a2b_base32", "a2b_base32", lambda n: {"data": encoded_by("b2a_base32", random_bytes, n, per_output=0.625)}),
    Row("b2a_ascii85", "b2a_ascii85", lambda n: {"data": random_bytes(n)}),
    Row("a2b_ascii85", "a2b_ascii85", lambda n: {"data": encoded_by("b2a_ascii85", random_bytes, n, per_output=0.8)}),
    Row("a2b_ascii85 75-char lines", "a2b_ascii85",
        lambda n: {"data": encoded_by("b2a_ascii85", random_bytes, n, per_output=0.8 * 75 / 76, wrap=75)}),
    Row("b2a_z85", "b2a_z85", lambda n: {"data": random_bytes(n // 4 * 4)}),
    Row("a2b_z85", "a2b_z85", lambda n: {"data": encoded_by("b2a_z85", random_bytes, n // 5 * 4 // 4 * 4 or 4)}),
    Row("b2a_base85", "b2a_base85", lambda n: {"data": random_bytes(n)}),
    Row("a2b_base85", "a2b_base85", lambda n: {"data": encoded_by("b2a_base85", random_bytes, n, per_output=0.8)}),
]


# ------------------------------------------------------------ stream rows

class Written(int):
    """A count of the bytes a stream row coded, standing for its result."""


def stream_pieces(coder, data, piece):
    """`data` coded in pieces of `piece` bytes by one encode() or decode() call each,
    then the final call; each piece of output is handed on (here: counted) and let
    go, as a loop that writes it to a file does. The bytes coded."""
    call = coder.encode if hasattr(coder, "encode") else coder.decode
    view = memoryview(data)
    total = sum(len(call(view[k:k + piece])) for k in range(0, len(view), piece))
    return Written(total + len(call(b"", final=True)))


def stream_into(coder, data, piece, out):
    """`data` coded in pieces of `piece` bytes into the one buffer `out`, which is
    written out (here: counted) after every call; the bytes written."""
    into = coder.encode_into if hasattr(coder, "encode_into") else coder.decode_into
    view = memoryview(data)
    total = 0
    for k in range(0, len(view) + 1, piece):
        rest = view[k:k + piece]
        final = k + piece > len(view)
        while True:
            consumed, written = into(rest, out, final)
            total += written
            rest = rest[consumed:]
            if not coder.output_full:
                break
    return Written(total)


class StreamRow(Row):
    """A row timing an Encoder or a Decoder of one format; absent where this build
    does not stream the format. `f` is the type, `coder()` makes a new object."""

    def __init__(self, label, function, format, make, call, options=None, **kwargs):
        options = options or {}

        def stream_make(n):
            scope = make(n)
            scope.update(fmt=format, opts=options, pieces=stream_pieces, into=stream_into,
                         one_shot=morlix)
            return scope
        super().__init__(label, function, stream_make, call=call, **kwargs)
        self.format = format
        self.options = options

    @staticmethod
    def streams(function, format, **options):
        try:
            getattr(morlix, function)(format, **options)
        except (AttributeError, ValueError):
            return False
        return True

    def available(self):
        return self.streams(self.function, self.format, **self.options)


PIECE = 64 * KIB
STREAM_SIZES = (MIB,)
ROWS += [
    # Pieces of 64 KiB against one call on the whole.
    StreamRow("Encoder base64 64 KiB pieces", "Encoder", "base64", lambda n: {"data": random_bytes(n)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_base64(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder base64 64 KiB pieces", "Decoder", "base64",
              lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.a2b_base64(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder base64 decode_into 64 KiB pieces", "Decoder", "base64",
              lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75),
                         "out": bytearray(PIECE)},
              "into(f(fmt), data, 65536, out)", peers={"one-shot": "one_shot.a2b_base64(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Encoder hex 64 KiB pieces", "Encoder", "hex", lambda n: {"data": random_bytes(n)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_hex(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder hex 64 KiB pieces", "Decoder", "hex", lambda n: {"data": hex_text(n).encode()},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.a2b_hex(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Encoder base32 64 KiB pieces", "Encoder", "base32", lambda n: {"data": random_bytes(n)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_base32(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder base32 64 KiB pieces", "Decoder", "base32",
              lambda n: {"data": encoded_by("b2a_base32", random_bytes, n, per_output=0.625)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.a2b_base32(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Encoder z85 64 KiB pieces", "Encoder", "z85", lambda n: {"data": random_bytes(n // 4 * 4)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_z85(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder z85 64 KiB pieces", "Decoder", "z85",
              lambda n: {"data": encoded_by("b2a_z85", random_bytes, n // 5 * 4 // 4 * 4 or 4)},
              "pieces(f(fmt), data, 65535)", peers={"one-shot": "one_shot.a2b_z85(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Encoder ascii85 64 KiB pieces", "Encoder", "ascii85", lambda n: {"data": random_bytes(n)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_ascii85(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder ascii85 64 KiB pieces", "Decoder", "ascii85",
              lambda n: {"data": encoded_by("b2a_ascii85", random_bytes, n, per_output=0.8)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.a2b_ascii85(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Encoder qp prose 64 KiB pieces", "Encoder", "qp", lambda n: {"data": prose_bytes(n)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.b2a_qp(data)"},
              sizes=STREAM_SIZES, large=True),
    StreamRow("Decoder qp prose 64 KiB pieces", "Decoder", "qp",
              lambda n: {"data": encoded_by("b2a_qp", prose_bytes, n, per_output=0.95)},
              "pieces(f(fmt), data, 65536)", peers={"one-shot": "one_shot.a2b_qp(data)"},
              sizes=STREAM_SIZES, large=True),
    # The cost of a call, down to pieces of one byte.
    StreamRow("Encoder base64 1-byte pieces", "Encoder", "base64", lambda n: {"data": random_bytes(n)},
              "pieces(f(fmt), data, 1)", sizes=(16, KIB, 64 * KIB)),
    StreamRow("Decoder base64 1-byte pieces", "Decoder", "base64",
              lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75)},
              "pieces(f(fmt), data, 1)", sizes=(16, KIB, 64 * KIB)),
    StreamRow("Decoder base64 16-byte pieces", "Decoder", "base64",
              lambda n: {"data": encoded_by("b2a_base64", random_bytes, n, per_output=0.75)},
              "pieces(f(fmt), data, 16)", sizes=(KIB, 64 * KIB)),
    # Text in lines, written and read by the stream types in one call.
    StreamRow("Encoder base64 wrap=76", "Encoder", "base64", lambda n: {"data": random_bytes(n)},
              "f(fmt, **opts).encode(data, True)", options={"wrap": 76}, sizes=(KIB, MIB)),
    StreamRow("Encoder base64 wrap=76 CRLF", "Encoder", "base64", lambda n: {"data": random_bytes(n)},
              "f(fmt, **opts).encode(data, True)", options={"wrap": 76, "linesep": "\r\n"}, sizes=(KIB, MIB)),
    StreamRow("Decoder hex 76-char lines", "Decoder", "hex", lambda n: {"data": wrap(hex_text(n).encode())},
              "f(fmt, **opts).decode(data, True)", options={"skip": "lines"}, sizes=(KIB, MIB)),
    StreamRow("Decoder base32 76-char lines", "Decoder", "base32",
              lambda n: {"data": wrap(encoded_by("b2a_base32", random_bytes, n, per_output=0.625 * 76 / 77))},
              "f(fmt, **opts).decode(data, True)", options={"skip": "lines"}, sizes=(KIB, MIB)),
    StreamRow("Decoder z85 75-char lines", "Decoder", "z85",
              lambda n: {"data": wrap(encoded_by("b2a_z85", random_bytes, n // 5 * 4 // 4 * 4 or 4), 75)},
              "f(fmt, **opts).decode(data, True)", options={"skip": "lines"}, sizes=(KIB, MIB)),
    # A whole uu file, both ways.
    StreamRow("Encoder uu whole file", "Encoder", "uu", lambda n: {"data": random_bytes(n)},
              "f(fmt, **opts).encode(data, True)", options={"name": "f.bin", "mode": 0o644},
              sizes=(KIB, MIB), large=True),
    StreamRow("Decoder uu whole file", "Decoder", "uu",
              lambda n: {"data": morlix.Encoder("uu", name="f.bin").encode(random_bytes(n * 45 // 62), True)
                         if StreamRow.streams("Encoder", "uu") else b""},
              "f(fmt, **opts).decode(data, True)", options={"whole_file": True}, sizes=(KIB, MIB), large=True),
]

# (row, size, contender, least ratio). A contender "row:LABEL" compares with another
# row's morlix time on its own input, as throughput per input byte; "peers:A,B"
# with the fastest of those peers that are installed; "before" with the revision
# given to --against.
TARGETS = [
    ("b2a_hex", MIB, "bytes.hex()", 4.0),
    ("hexlify", MIB, "bytes.hex()", 4.0),
    ("b2a_hex sep=':'", MIB, "bytes.hex(':')", 1.0),
    ("b2a_hex sep=' ' bytes_per_sep=4", MIB, "bytes.hex(' ', 4)", 1.0),
    ("a2b_hex", MIB, "bytes.fromhex()", 4.0),
    ("unhexlify", MIB, "bytes.fromhex()", 4.0),
    ("b2a_base64", MIB, "scalar", 8.0),
    ("a2b_base64", MIB, "scalar", 8.0),
    # Base64 in lines against clean Base64, per input byte.
    ("a2b_base64 76-char lines", MIB, "row:a2b_base64", 0.85),
    ("a2b_base64 76-char CRLF lines", MIB, "row:a2b_base64", 0.85),
    ("a2b_base64 64-char lines", MIB, "row:a2b_base64", 0.85),
    ("b2a_qp prose LF", MIB, "scalar", 5.0),
    ("b2a_qp prose CRLF", MIB, "scalar", 5.0),
    ("b2a_qp random bytes", MIB, "scalar", 1.0),
    ("a2b_qp prose LF", MIB, "scalar", 5.0),
    ("a2b_qp prose CRLF", MIB, "scalar", 5.0),
    ("a2b_qp random bytes", MIB, "scalar", 1.0),
    # Quoted-printable kernels for mail-shaped text and escaped binary, against the
    # revision before them.
    ("b2a_qp prose LF", MIB, "before", 3.0),
    ("b2a_qp prose CRLF", MIB, "before", 3.0),
    ("b2a_qp random bytes", MIB, "before", 3.0),
    ("a2b_qp random bytes", MIB, "before", 3.0),
    # Base32 and Base85 against their byte-at-a-time reference cores, and at 16 bytes
    # per call within 1.1x of b2a_base64.
    ("b2a_base32", MIB, "scalar", 10.0),
    ("a2b_base32", MIB, "scalar", 10.0),
    ("b2a_ascii85", MIB, "scalar", 4.0),
    ("a2b_ascii85", MIB, "scalar", 4.0),
    ("b2a_z85", MIB, "scalar", 4.0),
    ("a2b_z85", MIB, "scalar", 4.0),
]
# URL-safe and strict Base64 against the classic functions, per input byte: within
# 0.9x at 1 MiB, and at 16 bytes no more than 1.1x the time of a b2a_base64 call.
for _label, _classic in (("b2a_base64url", "b2a_base64"), ("a2b_base64url", "a2b_base64"),
                         ("a2b_base64_strict", "a2b_base64")):
    TARGETS += [(_label, MIB, f"row:{_classic}", 0.9), (_label, 16, "row:b2a_base64", 1 / 1.1)]
TARGETS += [(_label, 16, "row:b2a_base64", 1 / 1.1)
            for _label in ("b2a_base32", "a2b_base32", "b2a_ascii85", "a2b_ascii85", "b2a_z85", "a2b_z85")]
for _size in (64 * KIB, MIB, 16 * MIB):
    TARGETS += [("crc32", _size, "peers:isal,fastcrc,anycrc", 1.0),
                ("crc_hqx", _size, "peers:fastcrc,anycrc", 1.0)]
TARGETS += [("crc32", MIB, "copy floor", 1.0), ("crc_hqx", MIB, "copy floor", 1.0),
            ("crc32", MIB, "zlib.crc32", 3.0), ("crc_hqx", MIB, "crcmod", 10.0)]
# Large results against the revision before the work on them.
for _label, _least in (("b2a_base64", 4.0), ("a2b_base64 76-char lines", 4.0), ("b2a_hex", 4.0),
                       ("a2b_qp prose LF", 4.0), ("a2b_hex", 3.0), ("b2a_hqx", 2.0),
                       ("rlecode_hqx random bytes", 2.0),
                       ("b2a_qp prose LF", 1.5)):
    TARGETS += [(_label, _size, "before", _least) for _size in (64 * MIB, 256 * MIB)]

# Streams: 64 KiB pieces within 0.9x of one call on the whole at 64 MiB, text in
# lines within 0.9x of one line, per input byte.
TARGETS += [(row.label, 64 * MIB, "one-shot", 0.9) for row in ROWS
            if isinstance(row, StreamRow) and "64 KiB pieces" in row.label]
TARGETS += [("Encoder base64 wrap=76", MIB, "row:b2a_base64", 0.9),
            ("Encoder base64 wrap=76 CRLF", MIB, "row:b2a_base64", 0.9),
            ("Decoder hex 76-char lines", MIB, "row:a2b_hex", 0.9),
            ("Decoder base32 76-char lines", MIB, "row:a2b_base32", 0.9),
            ("Decoder z85 75-char lines", MIB, "row:a2b_z85", 0.9)]

# Per call on small inputs: morlix at most this factor above the best peer's time,
# for every row with peers; the checksums are held to their peers' time.
PER_CALL_LIMITS = {16: 1.1}
PER_CALL_LIMITS_BY_ROW = {"crc32": {16: 1.0, 64: 1.0}, "crc_hqx": {16: 1.0, 64: 1.0}}
# A cell this much slower than the revision before is listed after the table.
SLOWER_THAN_BEFORE = 0.9
# From this size on a cell's ratio to the build before is also summed up apart.
LARGE_CELL = 64 * KIB


# ----------------------------------------------------------------- timing

def calibrate(timer, budget):
    """Loops per sample so that one sample takes about `budget` seconds."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= budget / 10 or number >= 1 << 24:
            return max(1, int(number * budget / max(elapsed, 1e-9)))
        number *= 10


def warm_up(seconds=0.5):
    """Busy work until the processor has left its idle clock."""
    data = random_bytes(KIB)
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        for _ in range(1000):
            data.hex()


def measure_cell(contenders, rounds, budget, calls=0):
    """Median seconds per call of each contender, timed in turn for `rounds` rounds.
    With `calls`, each round times that many single calls back to back instead of
    a calibrated loop, and the first call of each round is also kept apart: it
    meets memory the others left, while the rest meet its own freed memory."""
    timers = {name: timeit.Timer(stmt, globals=scope) for name, (stmt, scope) in contenders.items()}
    numbers = {name: 1 if calls else calibrate(timer, budget) for name, timer in timers.items()}
    samples = {name: [] for name in timers}
    firsts = {name: [] for name in timers}
    names = list(timers)
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            if calls:
                times = [timers[name].timeit(1) for _ in range(calls)]
                firsts[name].append(times[0])
                samples[name] += times
            else:
                # One untimed call first, so that no contender pays for bringing the
                # input back into cache after the one before it pushed it out.
                timers[name].timeit(1)
                samples[name].append(timers[name].timeit(numbers[name]) / numbers[name])
    cell = {name: {"median": statistics.median(values), "samples": values, "number": numbers[name]}
            for name, values in samples.items()}
    if calls:
        for name, values in firsts.items():
            cell[name]["first_median"] = statistics.median(values)
    return cell


def input_size(value):
    if isinstance(value, (bytes, bytearray, str)):
        return len(value)
    return len(memoryview(value))


def output_size(result):
    if isinstance(result, tuple):  # a2b_hqx: (data, done)
        result = result[0]
    if isinstance(result, Written):
        return int(result)
    return len(result) if isinstance(result, (bytes, bytearray)) else 0


def sizes_of(row, large):
    return tuple(row.sizes) + (LARGE_SIZES if row.large and large else ())


def run_row(row, scalar, rounds, budget, before=None, large=False, control=None):
    """Every cell of one row. Large cells take LARGE_ROUNDS rounds at most and
    leave the scalar module out."""
    cells = []
    for n in sizes_of(row, large):
        scope = dict(PEER_NAMES)
        scope.update(row.make(n))
        data = scope["data"]
        # Single calls only for the rows about large results; a checksum at 16 MiB is
        # an ordinary cell, timed in a loop like its smaller sizes.
        big = row.large and n in LARGE_SIZES
        ours = dict(scope, f=getattr(morlix, row.function))
        result = eval(row.call, dict(ours))
        contenders = {"morlix": (row.call, ours)}
        notes = []
        if not big:
            reference = dict(scope, f=getattr(scalar, row.function))
            if eval(row.call, dict(reference)) != result:
                raise SystemExit(f"{row.label} at {n} bytes: the scalar module disagrees")
            contenders["scalar"] = (row.call, reference)
        if before is not None and hasattr(before, row.function):
            earlier = dict(scope, f=getattr(before, row.function))
            if eval(row.call, dict(earlier)) != result:
                notes.append("before gives a different result")
            contenders["before"] = (row.call, earlier)
        if control is not None:
            contenders["control"] = (row.call, dict(scope, f=getattr(control, row.function)))
        for label, stmt in row.peers.items():
            try:
                value = eval(stmt, dict(scope))
            except TypeError:  # its module is not installed: the name is None
                continue
            if row.floor == "input" and value != result:  # a checksum peer computing another job
                notes.append(f"{label} gives a different value")
                continue
            contenders[label] = (stmt, scope)
        out_size = output_size(result)
        del result
        floor_size = input_size(data) if row.floor == "input" else out_size
        # Written bytes, not bytes(n): a never-written zero region would be read
        # from one shared page, far faster than memory at large sizes.
        contenders["copy floor"] = ("bytes(memoryview(x))", {"x": b"\x5a" * floor_size})
        if big:
            timings = measure_cell(contenders, min(rounds, LARGE_ROUNDS), budget, calls=LARGE_CALLS)
            first = timings["morlix"]["first_median"]
            notes.append(f"first call of a round {rate(input_size(data), first)}"
                         + (f", before {rate(input_size(data), timings['before']['first_median'])}"
                            if "before" in timings else ""))
        else:
            timings = measure_cell(contenders, rounds, budget)
        cells.append({"size": n, "input_bytes": input_size(data), "output_bytes": out_size,
                      "floor_bytes": floor_size, "timings": timings, "notes": notes})
        del contenders, scope, ours, data
        gc.collect()
    return cells


# ---------------------------------------------------------------- reports

def human_size(n):
    return f"{n // MIB} MiB" if n >= MIB and n % MIB == 0 else f"{n // KIB} KiB" if n >= KIB and n % KIB == 0 else f"{n} B"


def human_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds * 1e9:.3g} ns"


def rate(n, seconds):
    return f"{n / seconds / 1e9:.2f} GB/s" if n / seconds >= 1e8 else f"{n / seconds / 1e6:.1f} MB/s"


def print_table(results):
    with_before = any("before" in cell["timings"] for row in results for cell in row["cells"])
    before_head = f"{'before, ratio':>22}  " if with_before else ""
    header = (f"{'function':34} {'size':>7}  {'morlix':>22}  {before_head}"
              f"contenders: time, ratio (their time / morlix's)")
    print(header)
    print("-" * len(header))
    for row in results:
        for cell in row["cells"]:
            t = cell["timings"]
            ours = t["morlix"]["median"]
            parts = []
            for name, timing in t.items():
                if name in ("morlix", "before"):
                    continue
                parts.append(f"{name} {human_time(timing['median'])} {timing['median'] / ours:.2f}x")
            speed = f"{human_time(ours)} {rate(cell['input_bytes'], ours)}"
            before = ""
            if with_before:
                if "before" in t:
                    then = t["before"]["median"]
                    before = f"{rate(cell['input_bytes'], then)} {then / ours:.2f}x"
                before = f"{before:>22}  "
            notes = f"   ({'; '.join(cell['notes'])})" if cell.get("notes") else ""
            print(f"{row['label']:34} {human_size(cell['size']):>7}  {speed:>22}  {before}" + " | ".join(parts)
                  + notes)


def peer_names(cell):
    return [name for name in cell["timings"] if name not in ("morlix", "scalar", "before", "control", "copy floor")]


def check_targets(results, targets=TARGETS):
    by_label = {row["label"]: {cell["size"]: cell for cell in row["cells"]} for row in results}
    verdicts = []
    for label, size, contender, least in targets:
        if label not in by_label:  # a row left out by --only
            continue
        cell = by_label[label].get(size)
        ratio = None
        if cell is not None:
            ours = cell["timings"]["morlix"]["median"]
            if contender.startswith("row:"):
                other = by_label.get(contender[4:], {}).get(size)
                if other is not None:  # throughput on each row's own input
                    ratio = ((cell["input_bytes"] / ours)
                             / (other["input_bytes"] / other["timings"]["morlix"]["median"]))
            elif contender.startswith("peers:"):
                times = [cell["timings"][name]["median"] for name in contender[6:].split(",")
                         if name in cell["timings"]]
                if times:
                    ratio = min(times) / ours
            elif contender in cell["timings"]:
                ratio = cell["timings"][contender]["median"] / ours
            # otherwise a peer that is not installed, or no --against
        verdicts.append({"target": f"{label} {human_size(size)} vs {contender}", "least": least,
                         "ratio": ratio, "met": None if ratio is None else ratio >= least})
    for row in results:
        limits = PER_CALL_LIMITS_BY_ROW.get(row["label"], PER_CALL_LIMITS)
        for cell in row["cells"]:
            limit = limits.get(cell["size"])
            peers = peer_names(cell)
            if limit is None or not peers:
                continue
            best = min(peers, key=lambda name: cell["timings"][name]["median"])
            factor = cell["timings"]["morlix"]["median"] / cell["timings"][best]["median"]
            verdicts.append({"target": f"{row['label']} {human_size(cell['size'])} per call vs best peer ({best})",
                             "most": limit, "factor": factor, "met": factor <= limit})
    print("\ntargets")
    for v in verdicts:
        if "least" in v:
            shown = "not measured" if v["ratio"] is None else f"{v['ratio']:.2f}x (at least {v['least']}x)"
        else:
            shown = f"{v['factor']:.2f}x the best peer's time (at most {v['most']}x)"
        mark = {True: "met", False: "MISSED", None: "-"}[v["met"]]
        print(f"  {mark:7} {v['target']:62} {shown}")
    return verdicts


def compare_with_before(results, name="before"):
    """Cells slower than the revision before (or the control copy) by more than
    noise, and the spread of the ratios over every cell."""
    ratios = [(row["label"], cell["size"], cell["timings"][name]["median"] / cell["timings"]["morlix"]["median"])
              for row in results for cell in row["cells"] if name in cell["timings"]]
    if not ratios:
        return None
    values = sorted(r for _, _, r in ratios)
    slower = [(label, size, r) for label, size, r in ratios if r < SLOWER_THAN_BEFORE]
    print(f"\nagainst {name}: {len(values)} cells, ratio {name}/now median {statistics.median(values):.2f}x, "
          f"lowest {values[0]:.2f}x, highest {values[-1]:.2f}x")
    # Small cells move with code placement alone (see --control); the large ones
    # show the kernels.
    large = sorted(r for _, size, r in ratios if size >= LARGE_CELL)
    if large:
        print(f"  at {human_size(LARGE_CELL)} and above: {len(large)} cells, median {statistics.median(large):.2f}x, "
              f"lowest {large[0]:.2f}x")
    for label, size, r in slower:
        print(f"  slower than {name}: {label} {human_size(size)} {r:.2f}x")
    if not slower:
        print(f"  no cell below {SLOWER_THAN_BEFORE}x")
    return {"median": statistics.median(values), "lowest": values[0], "highest": values[-1],
            "slower": [{"label": label, "size": size, "ratio": r} for label, size, r in slower]}


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            return next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "")
    except OSError:
        return ""


def transparent_huge_pages():
    """The kernel's transparent-huge-page mode (the bracketed word), or None."""
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            words = f.read().split()
    except OSError:
        return None
    return next((w[1:-1] for w in words if w.startswith("[")), None)


def machine():
    return {"python": sys.version.split()[0], "implementation": platform.python_implementation(),
            "platform": platform.platform(), "cpu_model": cpu_model(), "cpus": os.cpu_count(),
            "usable_cpus": len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count(),
            "thp": transparent_huge_pages(), "hugepages_switch": os.environ.get("MORLIX_HUGEPAGES"),
            "dispatch": morlix.__dispatch__,
            # The machine's load as the run starts; the pictures name it.
            "load": os.getloadavg() if hasattr(os, "getloadavg") else None}


def describe(label, module):
    d = getattr(module, "__dispatch__", None)
    print(f"{label} {module.__file__}")
    if not d:
        print("  (no __dispatch__)")
        return
    print(f"  CPU features found: {' '.join(d.get('cpu', ())) or 'none'}; dispatcher chose {d.get('isa')}"
          f"{' (forced scalar)' if d.get('forced_scalar') else ''}"
          f"{' (capped at ' + d['max_isa'] + ')' if d.get('max_isa') else ''}")
    if d.get("kernels"):
        print("  kernels: " + ", ".join(f"{job}={isa}" for job, isa in d["kernels"].items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=9, help="timed rounds per contender (median taken)")
    parser.add_argument("--budget", type=float, default=0.02, help="seconds per timed sample")
    parser.add_argument("--only", action="append", default=[], help="rows whose label contains WORD")
    parser.add_argument("--quick", action="store_true", help="3 rounds of shorter samples, no large sizes")
    parser.add_argument("--against-library", metavar="PATH", help="the morlix library of another revision")
    parser.add_argument("--against-name", metavar="NAME", help="what to call that revision")
    parser.add_argument("--control", action="store_true",
                        help="also time a copy of the installed library loaded from another file")
    parser.add_argument("--simdutf", metavar="PATH", default=os.environ.get(simdutf_peer.ENVIRONMENT),
                        help="simdutf's peer library (libsimdutf-peer.so): Base64 rows against it "
                             f"(default: ${simdutf_peer.ENVIRONMENT})")
    parser.add_argument("--json", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "results.json"))
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.budget = 3, 0.005

    info = machine()
    print(f"Python {info['python']} on {info['platform']}")
    print(f"{info['cpu_model'] or 'unknown processor'}, {info['cpus']} CPUs ({info['usable_cpus']} usable), "
          f"transparent huge pages: {info['thp'] or 'unknown'}"
          f"{' (MORLIX_HUGEPAGES=' + info['hugepages_switch'] + ')' if info['hugepages_switch'] is not None else ''}")
    describe("morlix", morlix)
    before = None
    if args.against_library:
        before = before_module(args.against_library)
        name = args.against_name or args.against_library
        describe(f"before ({name})", before)
        info["against"] = {"name": name, "library": args.against_library,
                           "dispatch": getattr(before, "__dispatch__", None)}
    print()

    scalar = scalar_module()
    control = None
    if args.control:
        control = control_module(tempfile.mkdtemp(prefix="morlix-control-"))
    rows = [row for row in ROWS if not args.only or any(word in row.label for word in args.only)]
    absent = [row.label for row in rows if not row.available()]
    results = []
    gc.collect()
    warm_up()
    started = time.perf_counter()
    for row in rows:
        if row.available():
            results.append({"label": row.label, "function": row.function, "call": row.call,
                            "cells": run_row(row, scalar, args.rounds, args.budget, before,
                                             large=not args.quick, control=control)})
    targets = list(TARGETS)
    peer_notes = []
    if args.simdutf:
        peer_rows, peer_targets, peer_notes = simdutf_peer.run(
            args.simdutf, morlix.__dispatch__["levels"], level_module,
            {"random_bytes": random_bytes, "encoded_by": encoded_by, "base64_lines": base64_lines},
            measure_cell, args.rounds, args.budget, args.only)
        results += peer_rows
        targets += peer_targets
    else:
        peer_notes = [f"simdutf rows skipped: no peer library given (--simdutf PATH or "
                      f"{simdutf_peer.ENVIRONMENT}; ../shared/peers/build prints one)"]
    print_table(results)
    for note in peer_notes:
        print(f"simdutf: {note}")
    if absent:
        print(f"\nnot in this build: {', '.join(absent)}")
    verdicts = check_targets(results, targets)
    summary = compare_with_before(results)
    control_summary = compare_with_before(results, "control")
    if control is not None:
        shutil.rmtree(os.path.dirname(control.__file__), ignore_errors=True)
    elapsed = time.perf_counter() - started
    large = "" if args.quick else (f" ({LARGE_ROUNDS} of {LARGE_CALLS} single calls at "
                                    f"{', '.join(map(human_size, LARGE_SIZES))})")
    print(f"\n{args.rounds} rounds per contender{large}, median shown; measured in {elapsed:.0f} s")
    if hasattr(os, "getloadavg"):
        info["load_end"] = os.getloadavg()
    with open(args.json, "w") as out:
        json.dump({"machine": info, "rounds": args.rounds, "large_rounds": LARGE_ROUNDS, "budget": args.budget,
                   "rows": results, "absent": absent, "targets": verdicts, "against_before": summary,
                   "against_control": control_summary}, out, indent=1)
    print(f"results written to {args.json}")


if __name__ == "__main__":
    main()
