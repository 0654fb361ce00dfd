"""Shows morlix converting a sample: python demo.py [text]"""
import sys
import warnings

import morlix

sample = (sys.argv[1] if len(sys.argv) > 1 else "Grüße, morlix!\n").encode()
print(f"morlix from {morlix.__file__}")
print(f"sample        {sample!r}")

hexed = morlix.b2a_hex(sample, " ", 4)
print(f"b2a_hex       {hexed.decode()}")
print(f"a2b_hex       {morlix.a2b_hex(morlix.b2a_hex(sample))!r}")

b64 = morlix.b2a_base64(sample)
print(f"b2a_base64    {b64!r}")
print(f"a2b_base64    {morlix.a2b_base64(b64)!r}")

uu = morlix.b2a_uu(sample[:45])
print(f"b2a_uu        {uu!r}")
print(f"a2b_uu        {morlix.a2b_uu(uu)!r}")

qp = morlix.b2a_qp(sample)
print(f"b2a_qp        {qp!r}")
print(f"a2b_qp        {morlix.a2b_qp(qp)!r}")

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)  # the BinHex layers are deprecated
    rle = morlix.rlecode_hqx(sample + b"\0" * 8)
    hqx = morlix.b2a_hqx(rle)
    print(f"rlecode_hqx   {rle!r}")
    print(f"b2a_hqx       {hqx!r}")
    decoded, done = morlix.a2b_hqx(hqx + b":")
    print(f"a2b_hqx       {decoded!r}, done={done}")
    print(f"rledecode_hqx {morlix.rledecode_hqx(decoded)!r}")

print(f"crc_hqx       0x{morlix.crc_hqx(sample, 0):04x}")
print(f"crc32         0x{morlix.crc32(sample):08x}")
