// The stream faces: the types Encoder and Decoder (module/streams.cpp) and the
// binary file class over them with its open() (module/stream_file.cpp).
#pragma once

#include "module/state.hpp"

namespace morlix {

// Creates Encoder and Decoder for a new module object, keeps them in the state and
// publishes them. -1 with an exception set on failure; the state's references stay
// put for morlix_clear.
int add_stream_types(PyObject* module, ModuleState& state) noexcept;

// Creates StreamFile and open() from the stream types, after add_stream_types.
int add_stream_file(PyObject* module, ModuleState& state) noexcept;

}  // namespace morlix
