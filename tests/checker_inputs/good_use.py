"""Correct use of morlix that a strict type checker accepts; the test also runs it."""
import array
from typing import List

import morlix


def encode_all(chunks: List[bytes]) -> List[bytes]:
    lines = [morlix.b2a_base64(chunk, newline=False) for chunk in chunks]
    lines.append(morlix.b2a_uu(bytearray(b"abc"), backtick=True))
    lines.append(morlix.b2a_qp(memoryview(b"a b\n"), quotetabs=True, istext=False, header=True))
    lines.append(morlix.hexlify(b"\x01\x02", ":", -1))
    lines.append(morlix.b2a_base64url(bytearray(b"\xfb\xff"), padding=True))
    lines.append(morlix.b2a_hex(array.array("B", [1, 2, 3]), sep=b"-", bytes_per_sep=2))
    return lines


def decode_all(text: str) -> bytes:
    return (morlix.a2b_base64(text) + morlix.a2b_uu("#86)C") + morlix.a2b_qp(text, header=True)
            + morlix.a2b_hex("0aff") + morlix.unhexlify(b"00")
            + morlix.a2b_base64url(text) + morlix.a2b_base64_strict(memoryview(b"-_8=".replace(b"-_", b"+/"))))


def checksums(data: bytes) -> int:
    crc = morlix.crc32(data)
    crc = morlix.crc32(data, crc)
    return crc ^ morlix.crc_hqx(data, 0xFFFF)


def careful(text: str) -> bytes:
    try:
        return morlix.a2b_hex(text)
    except morlix.Error as error:
        message: str = str(error)
        return message.encode()


version: str = morlix.__version__
isa: object = morlix.__dispatch__["isa"]
encode_all([b"morlix"])
decode_all("bW9y")
checksums(b"123456789")
careful("0g")


def base32_and_base85(key: bytes) -> bytes:
    text = morlix.b2a_base32(key, hex=True) + morlix.b2a_ascii85(key, fold_spaces=True, wrap=76, adobe=True)
    return (morlix.a2b_base32(text[:8].decode().lower(), hex=True, casefold=True)
            + morlix.a2b_ascii85(morlix.b2a_ascii85(bytearray(key)), adobe=False)
            + morlix.a2b_z85(morlix.b2a_z85(memoryview(key)).decode())
            + morlix.a2b_base85(morlix.b2a_base85(key[:5], pad=True).decode()))


base32_and_base85(b"\x86\x4f\xd2\x6f\xb5\x59\xf7\x5b")
