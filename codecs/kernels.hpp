// The kernel tables: for each instruction-set level, the function that does each
// vectorised job. The scalar table holds the plain cores and is the reference
// every other table is tested against. A codec that gains a kernel adds a field
// here and an entry in each table of codecs/kernels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/cpu.hpp"
#include "codecs/hex.hpp"

namespace morlix {

enum class Isa : std::uint8_t { scalar, ssse3, avx2 };

// One job of a table and the instruction set its kernel uses, for reporting.
struct KernelName {
    const char* job;
    const char* isa;
};

struct Kernels {
    Isa isa;
    const char* name;
    const KernelName* jobs;  // ends with an entry of nulls
    // hex::encode: 2 * in.size() characters.
    void (*hex_encode)(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
    // hex::encode_grouped: group != 0.
    void (*hex_encode_grouped)(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t sep,
                               long long group) noexcept;
    // hex::decode: the same status for every input; the output only on success.
    hex::DecodeStatus (*hex_decode)(std::span<const std::uint8_t> in, std::uint8_t* out,
                                    const std::uint8_t* digit_values) noexcept;
};

// The table of one level, or the scalar table for a level this build lacks.
const Kernels& kernels_for(Isa isa) noexcept;

// The highest level whose every instruction `cpu` supports.
Isa best_isa(const CpuFeatures& cpu) noexcept;

// The level named "scalar", "ssse3" or "avx2"; false for any other name.
bool isa_from_name(const char* name, Isa& isa) noexcept;

}  // namespace morlix
