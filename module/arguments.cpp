#include "module/arguments.hpp"

namespace morlix {

namespace {

// An exact bytes object always exports its own contiguous, read-only storage, and
// the caller's reference keeps it alive for the call: it is read in place, like an
// ASCII str, without the cost of acquiring and releasing a view.
bool read_bytes_in_place(PyObject* obj, Py_buffer& buffer) noexcept {
    if (!PyBytes_CheckExact(obj)) return false;
    buffer.buf = PyBytes_AS_STRING(obj);
    buffer.len = PyBytes_GET_SIZE(obj);
    return true;
}

}  // namespace

bool ascii_data_converter(PyObject* obj, ByteView& view) noexcept {
    Py_buffer& buffer = view.buffer_;
    if (read_bytes_in_place(obj, buffer)) return true;
    if (PyUnicode_Check(obj)) {
        if (host::unicode_ready(obj) < 0) return false;
        if (!PyUnicode_IS_ASCII(obj)) {
            PyErr_SetString(PyExc_ValueError, "string argument should contain only ASCII characters");
            return false;
        }
        buffer.buf = PyUnicode_DATA(obj);
        buffer.len = PyUnicode_GET_LENGTH(obj);
        return true;
    }
    if (PyObject_GetBuffer(obj, &buffer, PyBUF_SIMPLE) != 0) {
        PyErr_Format(PyExc_TypeError, "argument should be bytes, buffer or ASCII string, not '%.100s'",
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    if (!PyBuffer_IsContiguous(&buffer, 'C')) {
        PyErr_Format(PyExc_TypeError, "argument should be a contiguous buffer, not '%.100s'",
                     Py_TYPE(obj)->tp_name);
        PyBuffer_Release(&buffer);
        return false;
    }
    return true;
}

bool buffer_argument(PyObject* obj, ByteView& view, const char* fname, const char* label) noexcept {
    if (read_bytes_in_place(obj, view.buffer_)) return true;
    if (PyObject_GetBuffer(obj, &view.buffer_, PyBUF_SIMPLE) != 0) return false;
    if (!PyBuffer_IsContiguous(&view.buffer_, 'C')) {
        host::bad_argument(fname, label, "contiguous buffer", obj);
        return false;  // the view is released with the ByteView
    }
    return true;
}

namespace {
bool refuse_float(PyObject* obj) noexcept {
    if (!PyFloat_Check(obj)) return false;
    PyErr_SetString(PyExc_TypeError, "integer argument expected, got float");
    return true;
}
}  // namespace

bool int_flag_argument(PyObject* obj, int& value) noexcept {
    if (refuse_float(obj)) return false;
    const int converted = host::as_int(obj);
    if (converted == -1 && PyErr_Occurred()) return false;
    value = converted;
    return true;
}

bool crc_value_argument(PyObject* obj, std::uint32_t& value) noexcept {
    if (refuse_float(obj)) return false;
    const auto converted = static_cast<std::uint32_t>(PyLong_AsUnsignedLongMask(obj));
    if (converted == 0xFFFFFFFFu && PyErr_Occurred()) return false;
    value = converted;
    return true;
}

}  // namespace morlix
