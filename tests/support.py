"""What the test files share: module objects at each dispatch level, the comparison
of outcomes, and plain Python models of every codec and checksum, written step by
step from the formats' rules."""
import importlib.util
import os
import warnings

import morlix

# ---------------------------------------------------------------- the module

DISPATCH_VARIABLES = ("MORLIX_FORCE_SCALAR", "MORLIX_MAX_ISA")

# Method-table order, which is also the order of the module's namespace.
FUNCTIONS = [
    "a2b_uu", "b2a_uu", "a2b_base64", "b2a_base64", "a2b_hqx", "b2a_hqx",
    "a2b_hex", "b2a_hex", "hexlify", "unhexlify", "rlecode_hqx", "rledecode_hqx",
    "crc_hqx", "crc32", "a2b_qp", "b2a_qp",
    "b2a_base64url", "a2b_base64url", "a2b_base64_strict",
    "a2b_base32", "b2a_base32", "a2b_ascii85", "b2a_ascii85", "a2b_z85", "b2a_z85",
    "a2b_base85", "b2a_base85",
]
# The column functions, after the one-value functions in the method table.
COLUMN_FUNCTIONS = ["encode_column", "decode_column", "crc_column"]


def fresh_module():
    """A second module object made from the installed library, in the current
    environment."""
    spec = importlib.util.spec_from_file_location("morlix", morlix.__file__)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def load_morlix(**env):
    """A new module object executed with the dispatch variables set to `env` (the
    others unset)."""
    saved = {name: os.environ.get(name) for name in DISPATCH_VARIABLES}
    try:
        for name in DISPATCH_VARIABLES:
            if name in env:
                os.environ[name] = env[name]
            else:
                os.environ.pop(name, None)
        module = fresh_module()
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
    return module


def _levels():
    """One module object per level this build has and this processor runs, lowest
    first: the reference cores (by MORLIX_FORCE_SCALAR), then each cap in turn."""
    modules = {"reference": load_morlix(MORLIX_FORCE_SCALAR="1")}
    for name in morlix.__dispatch__["levels"][1:]:
        modules[name] = load_morlix(MORLIX_MAX_ISA=name)
    return modules


LEVELS = _levels()
REFERENCE = LEVELS["reference"]
# Every level with kernels of its own, tested against the reference.
FAST_LEVELS = [name for name in LEVELS if name != "reference"]


# ------------------------------------------------------------ comparison


def outcome(function, *args, **kwargs):
    """The result of a call, or the class name and message of what it raised (a
    model's ModelError as the exception it stands for)."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            return function(*args, **kwargs)
    except ModelError as error:
        return error.cls.__name__, error.message
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return type(error).__name__, str(error)


def agree(name, *args, **kwargs):
    """Every level gives the reference module object's outcome; returns it."""
    expected = outcome(getattr(REFERENCE, name), *args, **kwargs)
    for level in FAST_LEVELS:
        assert outcome(getattr(LEVELS[level], name), *args, **kwargs) == expected, (level, name, args, kwargs)
    return expected


# ---------------------------------------------------------------- models

B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
HQX = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"
HEXDIGITS = b"0123456789abcdefABCDEF"


class ModelError(Exception):
    def __init__(self, cls, message):
        super().__init__(cls, message)
        self.cls, self.message = cls, message


def fail(cls, message):
    raise ModelError(cls, message)


# ------------------------------------------------------------------- models

def b2a_base64(data, newline=True):
    out = bytearray()
    for k in range(0, len(data), 3):
        chunk = data[k:k + 3]
        group = int.from_bytes(chunk + bytes(3 - len(chunk)), "big")
        chars = [B64[group >> shift & 63] for shift in (18, 12, 6, 0)]
        out += bytes(chars[:len(chunk) + 1]) + b"=" * (3 - len(chunk))
    return bytes(out + (b"\n" if newline else b""))


def a2b_base64(data):
    out, position, leftover, pads = bytearray(), 0, 0, 0
    for c in data:
        if c == 0x3D:
            pads += 1
            continue
        v = B64.find(bytes([c]))
        if v < 0:
            continue
        pads = 0
        if position == 0:
            leftover = v
        elif position == 1:
            out.append(leftover << 2 | v >> 4)
            leftover = v & 0x0F
        elif position == 2:
            out.append(leftover << 4 | v >> 2)
            leftover = v & 0x03
        else:
            out.append(leftover << 6 | v)
        position = (position + 1) % 4
    if position == 1:
        fail(morlix.Error, "Invalid base64-encoded string: number of data characters "
             f"({len(out) // 3 * 4 + 1}) cannot be 1 more than a multiple of 4")
    if position in (2, 3) and position + pads <= 3:
        fail(morlix.Error, "Incorrect padding")
    return bytes(out)


def six_bit_groups(data, fill):
    """Each started group of three bytes as four six-bit values, zero-filled."""
    for k in range(0, len(data), 3):
        chunk = data[k:k + 3]
        group = int.from_bytes(chunk + bytes(3 - len(chunk)), "big")
        for shift in range(18, -6, -6)[:fill(len(chunk))]:
            yield group >> shift & 63


def b2a_uu(data, backtick=False):
    if len(data) > 45:
        fail(morlix.Error, "At most 45 bytes at once")
    out = bytearray([0x60 if backtick and not data else 0x20 + len(data)])
    for v in six_bit_groups(data, lambda _: 4):
        out.append(0x60 if backtick and v == 0 else 0x20 + v)
    return bytes(out + b"\n")


def a2b_uu(data):
    length = ((data[0] if data else 0) - 0x20) & 0x3F
    out, position, remaining, bits, pending = bytearray(), 1, len(data) - 1, 0, 0
    while len(out) < length:
        v = 0
        if remaining > 0:
            c = data[position]
            if c in b"\r\n":
                v = 0
            elif 0x20 <= c <= 0x60:
                v = (c - 0x20) & 0x3F
            else:
                fail(morlix.Error, "Illegal char")
        position, remaining = position + 1, remaining - 1
        bits, pending = bits << 6 | v, pending + 6
        if pending >= 8:
            pending -= 8
            out.append(bits >> pending & 0xFF)
            bits &= (1 << pending) - 1
    for c in data[position:] if remaining > 0 else b"":
        if c not in b" `\r\n":
            fail(morlix.Error, "Trailing garbage")
    return bytes(out)


def b2a_hqx(data):
    return bytes(HQX[v] for v in six_bit_groups(data, lambda n: n + 1))


def a2b_hqx(data):
    out, bits, pending, done = bytearray(), 0, 0, 0
    for c in data:
        if c in b"\r\n":
            continue
        if c == 0x3A:
            done = 1
            break
        v = HQX.find(bytes([c]))
        if v < 0:
            fail(morlix.Error, "Illegal char")
        bits, pending = bits << 6 | v, pending + 6
        if pending >= 8:
            pending -= 8
            out.append(bits >> pending & 0xFF)
            bits &= (1 << pending) - 1
    if not done and pending:
        fail(morlix.Incomplete, "String has incomplete number of bytes")
    return bytes(out), done


def rlecode_hqx(data):
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        if b == 0x90:
            out += b"\x90\x00"
            i += 1
            continue
        e = i + 1
        while e < len(data) and data[e] == b and e < i + 255:
            e += 1
        if e - i > 3:
            out += bytes([b, 0x90, e - i])
            i = e
        else:
            out.append(b)
            i += 1
    return bytes(out)


def rledecode_hqx(data):
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        i += 1
        if b != 0x90:
            out.append(b)
            continue
        if i == len(data):
            fail(morlix.Incomplete, "")
        count = data[i]
        i += 1
        if count == 0:
            out.append(0x90)
        elif i == 2:
            fail(morlix.Error, "Orphaned RLE code at start")
        else:
            out += bytes([out[-1]]) * (count - 1)
    return bytes(out)


def crc_hqx(data, crc):
    crc &= 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def a2b_qp(data, header=False):
    out, i, n = bytearray(), 0, len(data)
    while i < n:
        b = data[i]
        i += 1
        if b == 0x3D:
            if i == n:
                break
            d = data[i]
            if d == 0x0A:
                i += 1
            elif d == 0x0D:  # a soft line break of its own, with one LF after it
                i += 1
                if i < n and data[i] == 0x0A:
                    i += 1
            elif d == 0x3D:
                out.append(0x3D)
                i += 1
            elif i + 1 < n and d in HEXDIGITS and data[i + 1] in HEXDIGITS:
                out.append(int(data[i:i + 2], 16))
                i += 2
            else:
                out.append(0x3D)
        elif header and b == 0x5F:
            out.append(0x20)
        else:
            out.append(b)
    return bytes(out)


def b2a_qp(data, quotetabs=False, istext=True, header=False):
    n = len(data)
    lf = data.find(b"\n")
    line_break = b"\r\n" if lf > 0 and data[lf - 1] == 0x0D else b"\n"

    def must_encode(i, line):
        b, last = data[i], i + 1 == n
        return (b > 126 or b == 0x3D or (header and b == 0x5F)
                or (b == 0x2E and line == 0 and (last or data[i + 1] in (0, 10, 13)))
                or (not istext and b in (10, 13))
                or (b in (9, 32) and last)
                or (b < 33 and b not in (10, 13) and (quotetabs or b not in (9, 32))))

    out, line, i = bytearray(), 0, 0
    while i < n:
        b = data[i]
        if must_encode(i, line):
            if line + 3 >= 76:
                out += b"=" + line_break
                line = 0
            out += b"=%02X" % b
            line += 3
            i += 1
        elif istext and (b == 10 or (b == 13 and i + 1 < n and data[i + 1] == 10)):
            line = 0
            if out and out[-1] in (9, 32):
                out[-1:] = b"=%02X" % out[-1]
            out += line_break
            i += 2 if b == 13 else 1
        else:
            if i + 1 != n and data[i + 1] != 10 and line + 1 >= 76:
                out += b"=" + line_break
                line = 0
            line += 1
            out.append(0x5F if header and b == 0x20 else b)
            i += 1
    return bytes(out)


# The CRC-CCITT register a byte at a time from the bitwise definition's table, for
# inputs long enough that the bitwise loop would be slow.
CRC_CCITT_TABLE = [crc_hqx(bytes([i]), 0) for i in range(256)]


def crc_ccitt(data, crc):
    crc &= 0xFFFF
    for byte in data:
        crc = (crc << 8 & 0xFF00) ^ CRC_CCITT_TABLE[crc >> 8 ^ byte]
    return crc


def _times_x_to_the_8n(residue, count, width, polynomial):
    """residue * x^(8 count) mod P, by squaring: a register after `count` zero bytes,
    for a CRC of `width` bits whose P (with its top bit) is `polynomial`."""
    def multiply(a, b):  # carry-less product of two residues, reduced
        product = 0
        for bit in range(width):
            if b >> bit & 1:
                product ^= a << bit
        for bit in range(2 * width - 1, width - 1, -1):
            if product >> bit & 1:
                product ^= polynomial << (bit - width)
        return product

    power = 1 << 8  # x^8, one zero byte
    while count:
        if count & 1:
            residue = multiply(residue, power)
        power = multiply(power, power)
        count >>= 1
    return residue


def crc32_of_zeros(start, count):
    """zlib's CRC-32 of `count` zero bytes from `start`, without reading them.

    The reflected register is the bit mirror of the plain one, and a zero byte
    multiplies the plain register by x^8 mod P: so the register becomes
    mirror(mirror(register) * x^(8 count) mod P), between zlib's two inversions."""
    def mirror(value):
        return int(f"{value:032b}"[::-1], 2)

    plain = _times_x_to_the_8n(mirror(start ^ 0xFFFFFFFF), count, 32, 0x104C11DB7)
    return mirror(plain) ^ 0xFFFFFFFF


def crc_ccitt_of_zeros(start, count):
    """The CRC-CCITT register after `count` zero bytes: start * x^(8 count) mod P."""
    return _times_x_to_the_8n(start, count, 16, 0x11021)
