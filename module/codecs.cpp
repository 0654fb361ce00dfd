// The message texts of the codecs whose faults name a position (module/codecs.hpp).
#include "module/codecs.hpp"

#include <cstdio>

namespace morlix::codec {

// Call it for a failed result only: `ok` falls through to the final return without setting an
// exception. The strict and the URL-safe decoder share these texts.
PyObject* raise_strict_error(PyObject* module, const base64::StrictResult& result) noexcept {
    using base64::StrictStatus;
    const auto at = static_cast<Py_ssize_t>(result.offset);
    // There is no default label, so a compiler that checks switches over enums can point out a
    // status added without a message.
    switch (result.status) {
        case StrictStatus::ok:
            break;
        case StrictStatus::invalid_character: {
            const unsigned c = result.character;
            // Ample room: for a byte value the longer form takes 18 + 4 + 11 characters plus up to
            // 19 digits of offset and the terminator, 53 in all.
            char message[96];
            // Printable characters as themselves, but for the quote and backslash.
            if (c > 0x20 && c < 0x7F && c != '\'' && c != '\\') {
                std::snprintf(message, sizeof message, "Invalid character '%c' at offset %zd", static_cast<char>(c), at);
            } else {
                // Space, control characters and bytes from 0x7F up are shown in hex, so a line
                // feed reads 0x0a. The quote and the backslash come here too, as 0x27 and 0x5c.
                std::snprintf(message, sizeof message, "Invalid character 0x%02x at offset %zd", c, at);
            }
            return raise_error(module, message);
        }
        case StrictStatus::misplaced_padding:
            return raise_error_format(module, "Misplaced padding character '=' at offset %zd", at);
        case StrictStatus::data_after_padding:
            return raise_error_format(module, "Data character after padding at offset %zd", at);
        case StrictStatus::incomplete_padding:
            return raise_error_format(module, "Incomplete padding: the text ends at offset %zd", at);
        case StrictStatus::missing_padding:
            return raise_error_format(
                module, "Missing padding: the text ends at offset %zd, not at a multiple of 4 characters", at);
        case StrictStatus::invalid_length:
            // One character carries 6 bits, too few for a byte, so no padding could complete the
            // group.
            return raise_error_format(
                module, "Invalid length: the last group has one character, at offset %zd", at);
        case StrictStatus::trailing_bits:
            // Two final characters carry 12 bits for one byte, and the 4 left over must be zero.
            // "QQ" passes, while "QR" leaves 0001 and is reported at the offset of "R".
            return raise_error_format(module, "Non-zero trailing bits in the character at offset %zd", at);
    }
    return nullptr;
}

// Each text has exactly one %zd, which `raise` fills from `result.offset`. For `bad_length` that
// field is therefore printed as the length of the data, not as a position.
const char* Base32Decode::message(base32::DecodeStatus status) noexcept {
    switch (status) {
        case base32::DecodeStatus::bad_length:
            return "Incorrect padding: the length of base32 data (%zd) is not a multiple of 8";
        case base32::DecodeStatus::bad_character:
            return "Non-base32 character at position %zd";
        case base32::DecodeStatus::bad_padding:
            return "Incorrect padding at position %zd";
        case base32::DecodeStatus::trailing_bits:
            return "Non-zero bits after the data in the character at position %zd";
        case base32::DecodeStatus::ok:
            break;
    }
    return nullptr;
}

// Shared by the Ascii85, Z85 and Base85 decoders, with one %zd per text. `Z85Decode::accept` uses
// the `bad_length` text directly and passes the input length for it.
const char* base85_message(base85::DecodeStatus status) noexcept {
    using base85::DecodeStatus;
    switch (status) {
        case DecodeStatus::bad_length:
            return "The length of Z85 data (%zd) is not a multiple of 5";
        case DecodeStatus::bad_character:
            return "Non-base85 character at position %zd";
        case DecodeStatus::overflow:
            return "Base85 group at position %zd is worth more than 2**32 - 1";
        case DecodeStatus::z_inside_group:
            return "'z' inside a group at position %zd";
        case DecodeStatus::y_inside_group:
            return "'y' inside a group at position %zd";
        case DecodeStatus::lone_digit:
            // Names Ascii85 because `Base85Decode::raise` handles this status itself, with its own
            // wording.
            return "Ascii85 data ends in a group of one character, at position %zd";
        case DecodeStatus::missing_start:
            return "Ascii85 data must start with '<~' (position %zd)";
        case DecodeStatus::missing_end:
            return "Ascii85 data must end with '~>' (position %zd)";
        case DecodeStatus::after_end:
            return "Data after the end '~>' of Ascii85 data, at position %zd";
        case DecodeStatus::ok:
        // Neither status has a text: `changed` is dealt with before this function is called, and
        // `ok` is no fault.
        case DecodeStatus::changed:
            break;
    }
    return nullptr;
}

PyObject* raise_base85_error(PyObject* module, const base85::DecodeResult& result) noexcept {
    // Has to precede the lookup, which returns null for `changed` and would leave the formatter
    // without a format string.
    if (result.status == base85::DecodeStatus::changed) return raise_changed_input();
    return raise_error_format(module, base85_message(result.status), static_cast<Py_ssize_t>(result.offset));
}

}  // namespace morlix::codec
