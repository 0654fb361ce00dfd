"""Shows every morlix function converting a sample: python demo.py [text]

Each line names a function and what it made of the sample (or of what the line before
made); decoders get back the sample. A public function that no line here shows yet is
listed at the end with the first line of its docstring, so that nothing the module
has goes unmentioned.
"""
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import warnings
from builtins import open as builtins_open

import morlix

shown = set()


def show(name, value):
    shown.add(name.split()[0])
    text = value if isinstance(value, str) else repr(value)
    print(f"{name:18} {text}")


def main():
    sample = (sys.argv[1] if len(sys.argv) > 1 else "Grüße, morlix!\n").encode()
    print(f"morlix {morlix.__version__} from {morlix.__file__}")
    print(f"kernels: {morlix.__dispatch__['isa']} (of {', '.join(morlix.__dispatch__['levels'])})")
    print(f"{'sample':18} {sample!r}")

    print("\n-- hexadecimal")
    show("b2a_hex", morlix.b2a_hex(sample))
    show("hexlify", morlix.hexlify(sample, " ", 4))
    show("a2b_hex", morlix.a2b_hex(morlix.b2a_hex(sample)))
    show("unhexlify", morlix.unhexlify(morlix.hexlify(sample).upper()))

    print("\n-- Base64")
    b64 = morlix.b2a_base64(sample)
    show("b2a_base64", b64)
    show("a2b_base64", morlix.a2b_base64(b64))
    url = morlix.b2a_base64url(sample)
    show("b2a_base64url", url)
    show("a2b_base64url", morlix.a2b_base64url(url))
    show("a2b_base64_strict", morlix.a2b_base64_strict(morlix.b2a_base64(sample, newline=False)))

    print("\n-- Base32")
    b32 = morlix.b2a_base32(sample)
    show("b2a_base32", b32)
    show("b2a_base32 hex", morlix.b2a_base32(sample, hex=True))
    show("a2b_base32", morlix.a2b_base32(b32.lower(), casefold=True))

    print("\n-- Base85")
    a85 = morlix.b2a_ascii85(sample, adobe=True)
    show("b2a_ascii85", a85)
    show("a2b_ascii85", morlix.a2b_ascii85(a85, adobe=True))
    whole = sample + b"\0" * (-len(sample) % 4)  # Z85 takes whole groups of four bytes
    z85 = morlix.b2a_z85(whole)
    show("b2a_z85", z85)
    show("a2b_z85", morlix.a2b_z85(z85))
    b85 = morlix.b2a_base85(sample)
    show("b2a_base85", b85)
    show("a2b_base85", morlix.a2b_base85(b85))

    print("\n-- uuencode, quoted-printable")
    uu = morlix.b2a_uu(sample[:45])
    show("b2a_uu", uu)
    show("a2b_uu", morlix.a2b_uu(uu))
    qp = morlix.b2a_qp(sample)
    show("b2a_qp", qp)
    show("a2b_qp", morlix.a2b_qp(qp))

    print("\n-- BinHex 4 (deprecated)")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        rle = morlix.rlecode_hqx(sample + b"\0" * 8)
        show("rlecode_hqx", rle)
        hqx = morlix.b2a_hqx(rle)
        show("b2a_hqx", hqx)
        decoded, done = morlix.a2b_hqx(hqx + b":")
        show("a2b_hqx", (decoded, done))
        show("rledecode_hqx", morlix.rledecode_hqx(decoded))

    print("\n-- checksums")
    show("crc_hqx", f"0x{morlix.crc_hqx(sample, 0):04x}")
    show("crc32", f"0x{morlix.crc32(sample):08x}")

    print("\n-- streams")
    encoder = morlix.Encoder("base64", wrap=16)
    pieces = [sample[k:k + 5] for k in range(0, len(sample), 5)]
    text = b"".join(encoder.encode(piece) for piece in pieces) + encoder.encode(b"", final=True)
    show("Encoder", text)
    decoder = morlix.Decoder("base64", skip="lines")
    show("Decoder", b"".join(decoder.decode(text[k:k + 7]) for k in range(0, len(text), 7))
         + decoder.decode(b"", final=True))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sample.b32")
        with morlix.open(path, "wb", format="base32") as file:
            file.write(sample)
        with builtins_open(path, "rb") as file:
            show("open (written)", file.read())
        with morlix.open(path, "rb", format="base32") as file:
            show("open (read)", file.read())
            show("StreamFile", f"open() gives a {type(file).__module__}.{type(file).__name__}")

    print("\n-- columns")
    values = [sample, None, sample[:5]]
    encoded = morlix.encode_column(values, "base64")
    show("encode_column", encoded)
    show("decode_column", morlix.decode_column(encoded, "base64"))
    show("crc_column", morlix.crc_column(values, "crc32"))
    try:
        import pyarrow
    except ImportError:
        show("Column", "what the column functions return for Arrow data (pyarrow is not installed here)")
    else:
        column = morlix.encode_column(pyarrow.array(values), "hex")
        try:
            show("Column", repr(pyarrow.array(column).to_pylist()))
        except Exception:  # an older pyarrow that cannot import it
            show("Column", f"a {type(column).__name__} of the hexadecimal values")

    program = shutil.which("morlix", path=sysconfig.get_path("scripts"))
    if program:
        print("\n-- the program")
        for options in (["--base32"], ["--crc32"]):
            try:
                run = subprocess.run([program, *options], input=sample, capture_output=True, timeout=60)
            except OSError as error:  # a program this kernel cannot start (an emulated processor's)
                show(f"morlix {' '.join(options)}", f"cannot be started here: {error}")
                break
            show(f"morlix {' '.join(options)}", (run.stdout or run.stderr).decode(errors="replace").strip())

    others = sorted(name for name in dir(morlix)
                    if not name.startswith("_") and callable(getattr(morlix, name))
                    and not (isinstance(getattr(morlix, name), type)
                             and issubclass(getattr(morlix, name), BaseException))
                    and name not in shown)
    if others:
        print("\n-- also in this module (see the documentation)")
        for name in others:
            doc = (getattr(morlix, name).__doc__ or "").strip().splitlines()
            print(f"{name:18} {doc[0] if doc else ''}")


if __name__ == "__main__":
    main()
