"""Conversion between binary data and ASCII"""

from typing import Any, Dict, Union

from _typeshed import ReadableBuffer

_Ascii = Union[str, ReadableBuffer]

# The kernels this module object chose at import: {"cpu": features found, "isa":
# "scalar" | "ssse3" | "avx2", "forced_scalar": bool, "max_isa": str | None,
# "kernels": {job: level}}.
__dispatch__: Dict[str, Any]

class Error(ValueError): ...
class Incomplete(Exception): ...

def a2b_hex(hexstr: _Ascii, /) -> bytes: ...
def b2a_hex(data: ReadableBuffer, sep: Union[str, bytes] = ..., bytes_per_sep: int = 1) -> bytes: ...
def hexlify(data: ReadableBuffer, sep: Union[str, bytes] = ..., bytes_per_sep: int = 1) -> bytes: ...
def unhexlify(hexstr: _Ascii, /) -> bytes: ...
