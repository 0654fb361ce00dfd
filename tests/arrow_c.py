"""A small Arrow producer and consumer over the C data interface, in ctypes: columns
in every binary layout (with nulls, slices and several chunks) and malformed ones,
for the column tests to run without any Arrow library."""
import ctypes
import struct

_release_schema_t = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_release_array_t = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class ArrowSchema(ctypes.Structure):
    pass


ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p),
    ("name", ctypes.c_char_p),
    ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p),
    ("release", ctypes.c_void_p),
    ("private_data", ctypes.c_void_p),
]


class ArrowArray(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_int64),
        ("null_count", ctypes.c_int64),
        ("offset", ctypes.c_int64),
        ("n_buffers", ctypes.c_int64),
        ("n_children", ctypes.c_int64),
        ("buffers", ctypes.c_void_p),
        ("children", ctypes.c_void_p),
        ("dictionary", ctypes.c_void_p),
        ("release", ctypes.c_void_p),
        ("private_data", ctypes.c_void_p),
    ]


_get_schema_t = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ArrowSchema))
_get_next_t = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ArrowArray))
_last_error_t = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)
_release_stream_t = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class ArrowArrayStream(ctypes.Structure):
    _fields_ = [
        ("get_schema", _get_schema_t),
        ("get_next", _get_next_t),
        ("get_last_error", _last_error_t),
        ("release", ctypes.c_void_p),
        ("private_data", ctypes.c_void_p),
    ]


_PyCapsule_New = ctypes.pythonapi.PyCapsule_New
_PyCapsule_New.restype = ctypes.py_object
_PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_PyCapsule_GetPointer = ctypes.pythonapi.PyCapsule_GetPointer
_PyCapsule_GetPointer.restype = ctypes.c_void_p
_PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

# Everything a structure points at stays here for the life of the process; the
# release callbacks count their calls.
_KEEP = []
RELEASED = {"schema": 0, "array": 0, "stream": 0}
_NAMES = {name: ctypes.c_char_p(name.encode()) for name in ("arrow_schema", "arrow_array", "arrow_array_stream")}


def _on_release(kind, struct_type):
    def release(address):
        RELEASED[kind] += 1
        struct_type.from_address(address).release = None

    return release


_LAST_ERROR = ctypes.create_string_buffer(b"the producer failed mid-stream")
_release_schema = _release_schema_t(_on_release("schema", ArrowSchema))
_release_array = _release_array_t(_on_release("array", ArrowArray))
_release_stream = _release_stream_t(_on_release("stream", ArrowArrayStream))


def capsule(structure, name, released=False):
    """A capsule holding `structure` under `name`, as a producer makes it; with
    `released`, its release callback is already null."""
    if not released and not structure.release:
        release = {ArrowSchema: _release_schema, ArrowArray: _release_array,
                   ArrowArrayStream: _release_stream}[type(structure)]
        structure.release = ctypes.cast(release, ctypes.c_void_p).value
    if released:
        structure.release = None
    _KEEP.append(structure)
    label = _NAMES.get(name) or ctypes.c_char_p(name.encode())
    _KEEP.append(label)
    return _PyCapsule_New(ctypes.addressof(structure), label, None)


def _buffer(data):
    if data is None:
        return None
    block = ctypes.create_string_buffer(bytes(data), max(len(data), 1))
    _KEEP.append(block)
    return ctypes.addressof(block)


def schema(format):
    s = ArrowSchema(format=format.encode(), name=b"", flags=2)
    _KEEP.append(s)
    return s


def array(buffers, length, null_count=0, offset=0):
    """An array over the given buffers (bytes or None each)."""
    pointers = (ctypes.c_void_p * max(len(buffers), 1))(*[_buffer(b) for b in buffers])
    _KEEP.append(pointers)
    return ArrowArray(length=length, null_count=null_count, offset=offset, n_buffers=len(buffers),
                      buffers=ctypes.addressof(pointers))


def bitmap(values):
    bits = bytearray((len(values) + 7) // 8 or 1)
    for i, v in enumerate(values):
        if v is not None:
            bits[i // 8] |= 1 << (i % 8)
    return bytes(bits)


def layout_buffers(format, values):
    """The buffers of `values` (bytes or None) in one layout: z, Z, u, U, vz, vu, w:N."""
    validity = bitmap(values) if None in values else None
    if format in ("z", "u", "Z", "U"):
        wide = format in ("Z", "U")
        offsets, data = [0], b""
        for v in values:
            data += v or b""
            offsets.append(len(data))
        packed = struct.pack(("<%dq" if wide else "<%di") % len(offsets), *offsets)
        return [validity, packed, data]
    if format in ("vz", "vu"):
        views, data = b"", b""
        for v in values:
            v = v or b""
            if len(v) <= 12:
                views += struct.pack("<i", len(v)) + v.ljust(12, b"\0")
            else:
                views += struct.pack("<i4sii", len(v), v[:4], 0, len(data))
                data += v
        return [validity, views, data, struct.pack("<q", len(data))]
    width = int(format[2:])
    return [validity, b"".join((v or b"\0" * width) for v in values)]


def _array(format, values, prefix=()):
    everything = list(prefix) + list(values)
    buffers = layout_buffers(format, everything)
    nulls = sum(v is None for v in values)
    return array(buffers, len(values), nulls, len(prefix))


class Column:
    """A producer of one column by __arrow_c_array__. `prefix` values are laid
    before the column and skipped by the array's offset, as in a slice."""

    def __init__(self, values, format="z", prefix=()):
        self.values, self.format, self.prefix = list(values), format, list(prefix)

    def __arrow_c_array__(self, requested_schema=None):
        return (capsule(schema(self.format), "arrow_schema"),
                capsule(_array(self.format, self.values, self.prefix), "arrow_array"))


class Chunked:
    """A producer of a column in chunks, by __arrow_c_stream__ alone; with
    `fail_after`, the stream fails after that many chunks."""

    def __init__(self, chunks, format="z", prefix=(), fail_after=None):
        self.chunks, self.format, self.prefix, self.fail_after = chunks, format, list(prefix), fail_after

    def __arrow_c_stream__(self, requested_schema=None):
        return stream(self.format, [_array(self.format, p, self.prefix) for p in self.chunks], self.fail_after)


def stream(format, arrays, fail_after=None):
    """A stream capsule yielding `arrays`, or failing with EIO after `fail_after`."""
    state = {"next": 0}

    def get_schema(_, out):
        out[0] = schema(format)
        out[0].release = ctypes.cast(_release_schema, ctypes.c_void_p).value
        return 0

    def get_next(_, out):
        k = state["next"]
        if fail_after is not None and k >= fail_after:
            return 5
        state["next"] = k + 1
        if k >= len(arrays):
            out[0].release = None
            return 0
        a = arrays[k]
        out[0] = a
        out[0].release = ctypes.cast(_release_array, ctypes.c_void_p).value
        return 0

    def last_error(_):
        return ctypes.addressof(_LAST_ERROR)

    callbacks = (_get_schema_t(get_schema), _get_next_t(get_next), _last_error_t(last_error))
    _KEEP.append(callbacks)
    s = ArrowArrayStream(*callbacks, None, None)
    return capsule(s, "arrow_array_stream")


class Raw:
    """A producer of hand-made structures, for malformed input."""

    def __init__(self, format, buffers, length, null_count=0, offset=0, schema_name="arrow_schema",
                 array_name="arrow_array", released=False):
        self.args = (format, buffers, length, null_count, offset, schema_name, array_name, released)

    def __arrow_c_array__(self, requested_schema=None):
        format, buffers, length, null_count, offset, schema_name, array_name, released = self.args
        return (capsule(schema(format), schema_name),
                capsule(array(buffers, length, null_count, offset), array_name, released))


def read(exporter, requested=None):
    """The values of an exporter's __arrow_c_array__, read back through the C
    structures: (format, values)."""
    args = () if requested is None else (capsule(schema(requested), "arrow_schema"),)
    schema_capsule, array_capsule = exporter.__arrow_c_array__(*args)
    s = ArrowSchema.from_address(_PyCapsule_GetPointer(schema_capsule, b"arrow_schema"))
    a = ArrowArray.from_address(_PyCapsule_GetPointer(array_capsule, b"arrow_array"))
    format = s.format.decode()
    buffers = (ctypes.c_void_p * a.n_buffers).from_address(a.buffers)
    n = a.length

    def valid(i):
        if not buffers[0] or a.null_count == 0:
            return True
        byte = ctypes.string_at(buffers[0] + (a.offset + i) // 8, 1)[0]
        return byte >> ((a.offset + i) % 8) & 1

    out = []
    for i in range(n):
        j = a.offset + i
        if not valid(i):
            out.append(None)
            continue
        if format in ("z", "u", "Z", "U"):
            size, code = (8, "<q") if format in ("Z", "U") else (4, "<i")
            start, end = struct.unpack(code[0] + 2 * code[1], ctypes.string_at(buffers[1] + size * j, 2 * size))
            out.append(ctypes.string_at(buffers[2] + start, end - start))
        elif format in ("vz", "vu"):
            view = ctypes.string_at(buffers[1] + 16 * j, 16)
            length = struct.unpack("<i", view[:4])[0]
            if length <= 12:
                out.append(view[4:4 + length])
            else:
                _, _, index, offset = struct.unpack("<i4sii", view)
                out.append(ctypes.string_at(buffers[2 + index] + offset, length))
        elif format == "I":
            out.append(struct.unpack("<I", ctypes.string_at(buffers[1] + 4 * j, 4))[0])
        elif format == "S":
            out.append(struct.unpack("<H", ctypes.string_at(buffers[1] + 2 * j, 2))[0])
        else:
            raise AssertionError(format)
    return format, out
