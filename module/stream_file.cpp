// StreamFile and open(): a binary file object that decodes what it reads and encodes
// what it writes, over Encoder and Decoder.
//
// The class is Python source compiled when each module object is executed, with
// that module object's Encoder, Decoder and Error in its namespace. A file object
// must be an io.BufferedIOBase to work with everything that takes one (with,
// iteration, shutil.copyfileobj, io.TextIOWrapper), and the interpreter's io classes
// can only be subclassed through its type machinery: a C++ type would repeat
// BufferedIOBase's protocol by hand for no gain, since every call it makes is one
// decode, decode_into or encode on a large piece, where the work is the stream
// state's.
#include "module/streams.hpp"

namespace morlix {

namespace {

// Reading moves bytes from the file to _input, through the Decoder into _pending, and from there
// to the caller. _take() hands out _pending from _taken on: with 10 bytes pending and _taken at 4,
// _take(3) returns bytes 4 to 6 and leaves _taken at 7. _more() replaces _pending, so its callers
// drain it first. readinto() skips _pending when at least _SMALL bytes of room are left; a
// 100-byte buffer is filled by copying from it. _done is set only after a decode with final true,
// so the stream's end is checked once.
constexpr char stream_file_source[] = R"PY(
import builtins as _builtins
import io as _io

# Pieces read from the file at once: large enough that a call's fixed cost vanishes,
# small enough to stay in the caller's cache.
_PIECE = 1 << 18
# Below this much room, readinto decodes into its own buffer and copies: a group
# must fit in what a call is given.
_SMALL = 256


class StreamFile(_io.BufferedIOBase):
    """StreamFile(file, mode="rb", format="base64", **options)

    A binary file object over a path or a binary file object: reading decodes the
    file's text, writing encodes into it, in the given format with the options of
    Decoder or Encoder, but for uu's permission bits, given as uu_mode. close()
    writes the last group and line end, and closes the file if it was opened here by
    its path; a file object passed in is left open.
    """

    # What close() and repr() read, for an object whose __init__ failed.
    _coder = None
    _file = None
    _reading = True
    _owned = False

    def __init__(self, file, mode="rb", format="base64", **options):
        if not isinstance(mode, str):
            raise TypeError(f"mode must be str, not {type(mode).__name__}")
        if mode not in ("r", "rb", "w", "wb", "x", "xb", "a", "ab"):
            raise ValueError(f"invalid mode: {mode!r}")
        self._reading = mode[0] == "r"
        # `mode` names the file's mode here, so the permission bits of a uu begin
        # line come as `uu_mode` and go to the Encoder as its `mode`.
        if "uu_mode" in options:
            options["mode"] = options.pop("uu_mode")
        # The coder first: bad options open nothing.
        self._coder = Decoder(format, **options) if self._reading else Encoder(format, **options)
        if isinstance(file, (str, bytes)) or hasattr(file, "__fspath__"):
            self._file = _builtins.open(file, mode[0] + "b")
            self._owned = True
        elif hasattr(file, "read" if self._reading else "write"):
            self._file = file
            self._owned = False
        else:
            raise TypeError("file must be a path or a binary file object, not "
                            + type(file).__name__)
        self._pending = b""  # decoded and not yet returned, from _taken on
        self._taken = 0
        self._input = b""  # read from the file and not yet decoded
        self._buffer = None  # what _input is read into, where the file has readinto
        self._eof = False  # the file is read to its end
        self._done = False  # the stream is decoded to its end

    def __repr__(self):
        state = " closed" if self.closed else ""
        format = self._coder.format if self._coder else None
        return f"<morlix.StreamFile{state} format={format!r} mode={'rb' if self._reading else 'wb'!r}>"

    def readable(self):
        self._check_open()
        return self._reading

    def writable(self):
        self._check_open()
        return not self._reading

    def seekable(self):
        return False

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    def _check_reading(self):
        self._check_open()
        if not self._reading:
            raise _io.UnsupportedOperation("read")

    def _read_input(self):
        # Into one buffer kept for the file's life where the file can: fresh pieces
        # of this size would each be new memory, faulted in page by page. The
        # buffer is only refilled once everything in it has been decoded.
        readinto = getattr(self._file, "readinto", None)
        if readinto is None:
            piece = self._file.read(_PIECE)
        else:
            if self._buffer is None:
                self._buffer = bytearray(_PIECE)
            count = readinto(self._buffer)
            piece = None if count is None else memoryview(self._buffer)[:count]
        if piece is None:
            raise BlockingIOError("the file has no data ready")
        if not piece:
            self._eof = True
        self._input = piece

    def _more(self):
        """Decodes the next piece into _pending; False once the stream has ended."""
        if self._done:
            return False
        if not self._input and not self._eof:
            self._read_input()
        data, self._input = self._input, b""
        self._pending = self._coder.decode(data, self._eof)
        self._taken = 0
        if self._eof:
            self._done = True
        return True

    def _take(self, size):
        start = self._taken
        end = min(len(self._pending), start + size)
        self._taken = end
        return self._pending[start:end]

    def read(self, size=-1):
        """Up to size decoded bytes (all that remain if size is negative or None)."""
        self._check_reading()
        if size is None or size < 0:
            parts = [self._take(len(self._pending))]
            while self._more():
                parts.append(self._take(len(self._pending)))
            return b"".join(parts)
        parts = []
        while size > 0:
            if self._taken == len(self._pending) and not self._more():
                break
            part = self._take(size)
            size -= len(part)
            parts.append(part)
        return b"".join(parts)

    def read1(self, size=-1):
        """Up to size decoded bytes, reading the file at most once when some are left."""
        self._check_reading()
        if size is None or size < 0:
            size = _PIECE
        while self._taken == len(self._pending):
            if not self._more():
                return b""
        return self._take(size)

    def readinto(self, buffer):
        """Decodes into buffer; the number of bytes written, 0 at the end."""
        self._check_reading()
        with memoryview(buffer) as view, view.cast("B") as out:
            size = len(out)
            written = 0
            while written < size:
                if self._taken < len(self._pending):
                    part = self._take(size - written)
                    out[written:written + len(part)] = part
                    written += len(part)
                    continue
                if self._done:
                    break
                if size - written < _SMALL:
                    self._more()
                    continue
                if not self._input and not self._eof:
                    self._read_input()
                # Straight into the caller's buffer: no copy.
                consumed, count = self._coder.decode_into(self._input, out[written:], self._eof)
                self._input = self._input[consumed:]
                written += count
                if self._coder.output_full:
                    if count == 0:
                        self._more()
                elif self._eof and not self._input:
                    self._done = True
            return written

    def readinto1(self, buffer):
        return self.readinto(buffer)

    def write(self, data):
        """Encodes data into the file; the number of bytes taken."""
        self._check_open()
        if self._reading:
            raise _io.UnsupportedOperation("write")
        with memoryview(data) as view:
            size = view.nbytes
            text = self._coder.encode(view)
        if text:
            self._file.write(text)
        return size

    def flush(self):
        """Flushes the file; a group begun waits for more data or close()."""
        self._check_open()
        if not self._reading and self._file is not None and hasattr(self._file, "flush"):
            self._file.flush()

    def close(self):
        """Ends the stream (writing its last group and line end) and, if it was
        opened by its path, closes the file."""
        if self.closed:
            return
        try:
            if self._coder is not None and not self._reading:
                text = self._coder.encode(b"", True)
                if text:
                    self._file.write(text)
                if hasattr(self._file, "flush"):
                    self._file.flush()
        finally:
            # BufferedIOBase.close() flushes first, so the file is closed after it.
            try:
                super().close()
            finally:
                if self._owned:
                    self._file.close()


def open(file, mode="rb", format="base64", **options):
    """open(file, mode="rb", format="base64", **options)

    A StreamFile over a path or a binary file object: mode "rb" decodes what is
    read, "wb", "xb" or "ab" encode what is written. The options are those of
    Decoder or Encoder for the format.
    """
    return StreamFile(file, mode, format, **options)
)PY";

}  // namespace

namespace {

// Runs the source in a namespace of its own that holds the module's name and its
// stream types; the namespace, or null with an exception set.
PyObject* run_source(PyObject* module, const ModuleState& state) noexcept {
    // Py_file_input compiles the text as a whole module body, so it may hold several statements.
    // The string in angle brackets stands as the file name in tracebacks. A syntax error in the
    // source shows up here, at run time, as a null result.
    PyObject* code = Py_CompileString(stream_file_source, "<morlix.StreamFile>", Py_file_input);
    if (!code) return nullptr;
    // The three objects are created in a row and tested together below. Each may be null, which is
    // why they are released with the null-tolerant macros.
    PyObject* names = PyDict_New();
    PyObject* builtins = PyImport_ImportModule("builtins");
    PyObject* name = PyModule_GetNameObject(module);
    // The chain stops at its first failure and leaves that call's exception set. __builtins__
    // gives the source its built-in names and its import statement, and __name__ becomes the
    // __module__ of the class defined there. Encoder and Decoder are looked up in this dictionary
    // when a StreamFile is constructed, not when the source is run.
    bool ready = names && builtins && name && PyDict_SetItemString(names, "__builtins__", builtins) == 0 &&
                 PyDict_SetItemString(names, "__name__", name) == 0 &&
                 PyDict_SetItemString(names, "Encoder", state.Encoder) == 0 &&
                 PyDict_SetItemString(names, "Decoder", state.Decoder) == 0;
    // PyDict_SetItemString takes references of its own, so these two are dropped whether or not
    // the chain succeeded.
    Py_XDECREF(name);
    Py_XDECREF(builtins);
    if (ready) {
        // The same dictionary serves as globals and locals, as for a module body: what the source
        // defines at top level lands in names, and its functions find each other and _PIECE there
        // as globals.
        PyObject* done = PyEval_EvalCode(code, names, names);
        // A module body evaluates to None, so only the difference between null and an object
        // matters here.
        ready = done != nullptr;
        Py_XDECREF(done);
    }
    // The code object is needed only to run the body; the functions made by it hold references to
    // their own code.
    Py_DECREF(code);
    // Turns every failure into a null return. Py_CLEAR also accepts names being null already, as
    // when PyDict_New failed.
    if (!ready) Py_CLEAR(names);
    // The caller receives the only reference held by this function and must release it.
    return names;
}

// Publishes names[key] as the module's attribute `key`; its new reference, or null.
PyObject* publish(PyObject* module, PyObject* names, const char* key) noexcept {
    // The reference is borrowed from names, and a missing key gives null without an exception.
    // That is why an exception is raised explicitly below.
    PyObject* value = PyDict_GetItemString(names, key);
    if (!value) {
        PyErr_Format(PyExc_SystemError, "the stream file source defines no %s", key);
        return nullptr;
    }
    Py_INCREF(value);  // the module's, once added
    // PyModule_AddObject takes over the reference only when it succeeds. On failure the reference
    // is still owned here and has to be dropped.
    if (PyModule_AddObject(module, key, value) < 0) {
        Py_DECREF(value);
        return nullptr;
    }
    // This second reference is the caller's. After a success, names, the module and the caller
    // each hold one, so the caller may release names and keep the value.
    Py_INCREF(value);
    return value;
}

}  // namespace

// Needs state.Encoder and state.Decoder to be set already, since run_source() copies both into the
// namespace; add_stream_types() must therefore have succeeded first. Returns 0, or -1 with an
// exception set.
int add_stream_file(PyObject* module, ModuleState& state) noexcept {
    PyObject* names = run_source(module, state);
    if (!names) return -1;
    // The state keeps this reference for itself, apart from the one the module holds through its
    // attribute. On failure the field is null.
    state.StreamFile = publish(module, names, "StreamFile");
    // Skipped when StreamFile could not be published, so that the first exception is the one
    // reported and no further API call is made while it is pending.
    PyObject* open = state.StreamFile ? publish(module, names, "open") : nullptr;
    // The state has no field for open, so the extra reference from publish() is given back; the
    // module's attribute keeps the function alive. From here on the pointer is used only for the
    // null test in the return statement.
    Py_XDECREF(open);
    // The dictionary outlives this release after a success: open and the methods of StreamFile
    // refer to it as their globals.
    Py_DECREF(names);
    return open ? 0 : -1;
}

}  // namespace morlix
