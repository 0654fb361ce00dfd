// One description of each codec direction, which every face of the module drives:
// the one-shot functions, the stream types and any face that converts many values.
//
// A description is a struct of static members:
//   unlock_bytes   the input size from which its work runs without the lock
//                  (module/unlocked.hpp); 0 where the work is never long enough
//   size / bound   how many bytes its kernel writes for an input of n bytes:
//                  exactly (size) or at most (bound)
//   run            the kernel entry, called through the module object's table
//   accept         the refusal of an input before anything is allocated (too long,
//                  a length the codec cannot take): false with the exception set
//   ok, written, raise   for decoders: the verdict of a result, the bytes it wrote
//                  and the exception it raises, with the message texts in one place
// and the skeletons below put the pieces together for a bytes result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/base85.hpp"
#include "core/hex.hpp"
#include "core/hqx.hpp"
#include "core/qp_decode.hpp"
#include "core/rle.hpp"
#include "core/uu.hpp"

#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/host.hpp"
#include "module/unlocked.hpp"

namespace morlix::codec {

using Bytes = std::span<const std::uint8_t>;

inline std::uint8_t* bytes_of(PyObject* bytes) noexcept {
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes));
}

// ------------------------------------------------------------------ hexadecimal

struct HexEncode {
    static constexpr std::size_t unlock_bytes = 512 * 1024;
    static constexpr std::size_t size(std::size_t n) noexcept { return 2 * n; }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept { kernels.hex_encode(in, out); }
};

struct HexDecode {
    using Result = hex::DecodeStatus;
    static constexpr std::size_t unlock_bytes = 512 * 1024;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n % 2 == 0) return true;
        raise_error(module, "Odd-length string");
        return false;
    }
    static constexpr std::size_t size(std::size_t n) noexcept { return n / 2; }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept {
        return kernels.hex_decode(in, out, host::digit_values());
    }
    static bool ok(Result result) noexcept { return result == hex::DecodeStatus::ok; }
    static PyObject* raise(PyObject* module, Result) noexcept {
        return raise_error(module, "Non-hexadecimal digit found");
    }
};

// ------------------------------------------------------------------- Base64

struct Base64Encode {
    static constexpr std::size_t unlock_bytes = 512 * 1024;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= base64::max_encode_input) return true;
        raise_error(module, "Too much data for base64 line");
        return false;
    }
    static constexpr std::size_t size(std::size_t n, bool newline) noexcept {
        return base64::encoded_size(n, newline);
    }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool newline) noexcept {
        kernels.base64_encode(in, out, newline);
    }
};

struct Base64Decode {
    using Result = base64::DecodeResult;
    static constexpr std::size_t unlock_bytes = 256 * 1024;
    static constexpr std::size_t bound(std::size_t n) noexcept { return base64::decoded_bound(n); }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept {
        return kernels.base64_decode(in, out);
    }
    static bool ok(const Result& result) noexcept { return result.status == base64::DecodeStatus::ok; }
    static std::size_t written(const Result& result) noexcept { return result.written; }
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        if (result.status == base64::DecodeStatus::excess_character) {
            return raise_error_format(module,
                                      "Invalid base64-encoded string: number of data characters (%zd) cannot "
                                      "be 1 more than a multiple of 4",
                                      static_cast<Py_ssize_t>(result.count));
        }
        return raise_error(module, "Incorrect padding");
    }
};

// --------------------------------------------------- URL-safe and strict Base64

struct Base64urlEncode {
    // As for b2a_base64: the kernels do as much per byte.
    static constexpr std::size_t unlock_bytes = Base64Encode::unlock_bytes;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= base64::max_encode_input) return true;
        raise_error(module, "Too much data for base64url text");
        return false;
    }
    static constexpr std::size_t size(std::size_t n, bool padding) noexcept {
        return base64::url_encoded_size(n, padding);
    }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool padding) noexcept {
        kernels.base64url_encode(in, out, padding);
    }
};

// Raises the module's Error for a strict decoder's fault, naming it and its offset.
PyObject* raise_strict_error(PyObject* module, const base64::StrictResult& result) noexcept;

// a2b_base64url (Kernels::base64url_decode) and a2b_base64_strict
// (Kernels::base64_strict_decode). Their bound exceeds a padded text's result by one
// or two bytes, so the result is made at it and trimmed.
template <auto job>
struct StrictDecode {
    using Result = base64::StrictResult;
    static constexpr std::size_t unlock_bytes = Base64Decode::unlock_bytes;
    static constexpr std::size_t bound(std::size_t n) noexcept { return base64::decoded_bound(n); }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept {
        return (kernels.*job)(in, out);
    }
    static bool ok(const Result& result) noexcept { return result.status == base64::StrictStatus::ok; }
    static std::size_t written(const Result& result) noexcept { return result.written; }
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        return raise_strict_error(module, result);
    }
};
using Base64urlDecode = StrictDecode<&Kernels::base64url_decode>;
using Base64StrictDecode = StrictDecode<&Kernels::base64_strict_decode>;

// ------------------------------------------------------------------- Base32

struct Base32Encode {
    static constexpr std::size_t unlock_bytes = 512 * 1024;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= base32::max_encode_input) return true;
        raise_error(module, "Too much data for base32");
        return false;
    }
    static constexpr std::size_t size(std::size_t n, bool) noexcept { return base32::encoded_size(n); }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool hex) noexcept {
        kernels.base32_encode(in, out, hex);
    }
};

struct Base32Decode {
    using Result = base32::DecodeResult;
    static constexpr std::size_t unlock_bytes = 512 * 1024;
    static constexpr std::size_t small_result = 256;
    static constexpr std::size_t bound(std::size_t n) noexcept { return base32::decoded_bound(n); }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool hex, bool casefold) noexcept {
        return kernels.base32_decode(in, out, hex, casefold);
    }
    static bool ok(const Result& result) noexcept { return result.status == base32::DecodeStatus::ok; }
    static std::size_t written(const Result& result) noexcept { return result.written; }
    static const char* message(base32::DecodeStatus status) noexcept;
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        return raise_error_format(module, message(result.status), static_cast<Py_ssize_t>(result.offset));
    }
};

// ----------------------------------------------------- Ascii85, Z85 and Base85

// The exception of a Base85 decoder's result: the module's Error with the fault's
// position, or BufferError where the text changed under a decoder that counted it.
PyObject* raise_base85_error(PyObject* module, const base85::DecodeResult& result) noexcept;
const char* base85_message(base85::DecodeStatus status) noexcept;

struct Ascii85Encode {
    static constexpr std::size_t unlock_bytes = 128 * 1024;
    static constexpr std::size_t small_result = 256;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= base85::max_encode_input) return true;
        raise_error(module, "Too much data for ascii85");
        return false;
    }
    static constexpr std::size_t bound(std::size_t n, const base85::Ascii85Options& options) noexcept {
        return base85::ascii85_encoded_bound(n, options);
    }
    static std::size_t run(const Kernels& kernels, Bytes in, std::uint8_t* out,
                           const base85::Ascii85Options& options) noexcept {
        return kernels.ascii85_encode(in, out, options);
    }
};

struct Ascii85Decode {
    using Result = base85::DecodeResult;
    static constexpr std::size_t unlock_bytes = 256 * 1024;
    static constexpr std::size_t small_result = 256;
    static bool ok(const Result& result) noexcept { return result.status == base85::DecodeStatus::ok; }
    static std::size_t written(const Result& result) noexcept { return result.written; }
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        return raise_base85_error(module, result);
    }
};

struct Z85Encode {
    static constexpr std::size_t unlock_bytes = Ascii85Encode::unlock_bytes;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n % 4) {
            raise_error_format(module, "The length of data for Z85 (%zd) is not a multiple of 4",
                               static_cast<Py_ssize_t>(n));
            return false;
        }
        if (n <= base85::max_encode_input) return true;
        raise_error(module, "Too much data for Z85");
        return false;
    }
    static constexpr std::size_t size(std::size_t n) noexcept { return n / 4 * 5; }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept { kernels.z85_encode(in, out); }
};

struct Z85Decode {
    using Result = base85::DecodeResult;
    static constexpr std::size_t unlock_bytes = Ascii85Decode::unlock_bytes;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n % 5 == 0) return true;
        raise_error_format(module, base85_message(base85::DecodeStatus::bad_length), static_cast<Py_ssize_t>(n));
        return false;
    }
    static constexpr std::size_t size(std::size_t n) noexcept { return n / 5 * 4; }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept {
        return kernels.z85_decode(in, out);
    }
    static bool ok(const Result& result) noexcept { return result.status == base85::DecodeStatus::ok; }
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        return raise_base85_error(module, result);
    }
};

// Base85 in RFC 1924's alphabet: exact sizes both ways, the lock released from the
// sizes of Z85's.
struct Base85Encode {
    static constexpr std::size_t unlock_bytes = Z85Encode::unlock_bytes;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= base85::max_encode_input) return true;
        raise_error(module, "Too much data for base85");
        return false;
    }
    static constexpr std::size_t size(std::size_t n, bool pad) noexcept { return base85::base85_encoded_size(n, pad); }
    static void run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool pad) noexcept {
        kernels.base85_encode(in, out, pad);
    }
};

struct Base85Decode {
    using Result = base85::DecodeResult;
    static constexpr std::size_t unlock_bytes = Z85Decode::unlock_bytes;
    static constexpr std::size_t size(std::size_t n) noexcept { return base85::base85_decoded_size(n); }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out) noexcept {
        return kernels.base85_decode(in, out);
    }
    static bool ok(const Result& result) noexcept { return result.status == base85::DecodeStatus::ok; }
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        if (result.status == base85::DecodeStatus::lone_digit) {
            return raise_error_format(module, "Base85 data ends in a group of one character, at position %zd",
                                      static_cast<Py_ssize_t>(result.offset));
        }
        return raise_base85_error(module, result);
    }
};

// ------------------------------------------------------------------ uuencode

// One line at a time: at most 45 bytes, never long enough to release the lock.
struct UuEncode {
    static constexpr std::size_t unlock_bytes = 0;
    static bool accept(PyObject* module, std::size_t n) noexcept {
        if (n <= uu::max_line_bytes) return true;
        raise_error(module, "At most 45 bytes at once");
        return false;
    }
    static constexpr std::size_t size(std::size_t n, bool) noexcept { return uu::encoded_size(n); }
    static void run(const Kernels&, Bytes in, std::uint8_t* out, bool backtick) noexcept {
        uu::encode(in, out, backtick);
    }
};

// A stream of many uu lines does about as much per byte as Base64 decoding: the
// lock is released from the same size.
struct UuStream {
    static constexpr std::size_t unlock_bytes = Base64Decode::unlock_bytes;
};

struct UuDecode {
    using Result = uu::DecodeStatus;
    static constexpr std::size_t unlock_bytes = 0;
    static bool ok(Result result) noexcept { return result == uu::DecodeStatus::ok; }
    static PyObject* raise(PyObject* module, Result result) noexcept {
        return raise_error(module, result == uu::DecodeStatus::illegal_char ? "Illegal char" : "Trailing garbage");
    }
};

// ------------------------------------------------------------ quoted-printable

struct QpEncode {
    // For each of its two passes, the bound and the walk.
    static constexpr std::size_t unlock_bytes = 128 * 1024;
};

struct QpDecode {
    using Result = qp_decode::DecodeResult;
    static constexpr std::size_t unlock_bytes = 256 * 1024;
    static constexpr std::size_t bound(std::size_t n) noexcept { return qp_decode::output_bound(n); }
    static Result run(const Kernels& kernels, Bytes in, std::uint8_t* out, bool header) noexcept {
        return kernels.qp_decode(in, out, host::digit_values(), header);
    }
    // Quoted-printable decoding never refuses text.
    static bool ok(const Result&) noexcept { return true; }
    static std::size_t written(const Result& result) noexcept { return result.written; }
    static PyObject* raise(PyObject*, const Result&) noexcept { return nullptr; }
};

// ------------------------------------------------------------------- BinHex 4

struct HqxEncode {
    static constexpr std::size_t unlock_bytes = 64 * 1024;
};

struct HqxDecode {
    using Result = hqx::DecodeResult;
    static constexpr std::size_t unlock_bytes = 64 * 1024;
    static PyObject* raise(PyObject* module, const Result& result) noexcept {
        if (result.status == hqx::DecodeStatus::incomplete) {
            return raise_incomplete(module, "String has incomplete number of bytes");
        }
        return raise_error(module, "Illegal char");
    }
};

struct RleEncode {
    static constexpr std::size_t unlock_bytes = 64 * 1024;
};

struct RleDecode {
    static constexpr std::size_t unlock_bytes = 64 * 1024;
    static constexpr const char orphaned_message[] = "Orphaned RLE code at start";
    static constexpr const char incomplete_message[] = "";
};

// ----------------------------------------------------------------- checksums

struct CrcCcitt {
    static constexpr std::size_t unlock_bytes = 256 * 1024;
};

struct Crc32 {
    static constexpr std::size_t unlock_bytes = 256 * 1024;
};

// ------------------------------------------------------------------ skeletons

// An encoder or decoder whose result size follows from the input's length alone: the
// result is created at that size and written in place. Encoders return nothing;
// decoders a result, and a failed one drops the object and raises.
template <class Codec, class... Options>
PyObject* exact_result(PyObject* module, Bytes in, Options... options) noexcept {
    if constexpr (requires { Codec::accept(module, in.size()); }) {
        if (!Codec::accept(module, in.size())) return nullptr;
    }
    PyObject* bytes = host::new_bytes(static_cast<Py_ssize_t>(Codec::size(in.size(), options...)));
    if (!bytes) return nullptr;
    const Kernels& kernels = kernels_of(module);
    if constexpr (requires { typename Codec::Result; }) {
        typename Codec::Result result;
        {
            const Unlocked unlocked(Codec::unlock_bytes && in.size() >= Codec::unlock_bytes);
            result = Codec::run(kernels, in, bytes_of(bytes), options...);
        }
        if (!Codec::ok(result)) {
            Py_DECREF(bytes);
            return Codec::raise(module, result);
        }
    } else {
        const Unlocked unlocked(Codec::unlock_bytes && in.size() >= Codec::unlock_bytes);
        Codec::run(kernels, in, bytes_of(bytes), options...);
    }
    return bytes;
}

// A decoder into a result allocated at its bound by the growing writer and cut to
// what it wrote.
// Descriptions with a small_result decode results up to that size on the stack and
// copy them out: cheaper than the writer's set-up and its own copy.
template <class Codec, class... Options>
PyObject* bounded_result(PyObject* module, Bytes in, Options... options) noexcept {
    const std::size_t bound = Codec::bound(in.size());
    if constexpr (requires { Codec::small_result; }) {
        if (bound <= Codec::small_result) {
            std::uint8_t out[Codec::small_result];
            const typename Codec::Result result = Codec::run(kernels_of(module), in, out, options...);
            if (!Codec::ok(result)) return Codec::raise(module, result);
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out),
                                             static_cast<Py_ssize_t>(Codec::written(result)));
        }
    }
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(bound));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    typename Codec::Result result;
    {
        const Unlocked unlocked(in.size() >= Codec::unlock_bytes);
        result = Codec::run(kernels, in, out, options...);
    }
    if (!Codec::ok(result)) return Codec::raise(module, result);
    return writer.finish(out + Codec::written(result));
}

// A decoder into a bytes object made at its bound, which the result exceeds by at
// most a few bytes, and trimmed (host::trimmed).
template <class Codec, class... Options>
PyObject* trimmed_result(PyObject* module, Bytes in, Options... options) noexcept {
    PyObject* bytes = host::new_bytes(static_cast<Py_ssize_t>(Codec::bound(in.size())));
    if (!bytes) return nullptr;
    const Kernels& kernels = kernels_of(module);
    typename Codec::Result result;
    {
        const Unlocked unlocked(in.size() >= Codec::unlock_bytes);
        result = Codec::run(kernels, in, bytes_of(bytes), options...);
    }
    if (!Codec::ok(result)) {
        Py_DECREF(bytes);
        return Codec::raise(module, result);
    }
    return host::trimmed(bytes, static_cast<Py_ssize_t>(Codec::written(result)));
}

}  // namespace morlix::codec
