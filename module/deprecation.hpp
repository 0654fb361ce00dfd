// The notice that the four BinHex functions give on every call.
#pragma once

#include "module/host.hpp"

namespace morlix {

// Issues a DeprecationWarning attributed to the caller's line. False when the warning
// filters turned it into an exception, which is then set and ends the call.
inline bool warn_deprecated(const char* message) noexcept {
    return PyErr_WarnEx(PyExc_DeprecationWarning, message, 1) >= 0;
}

}  // namespace morlix
