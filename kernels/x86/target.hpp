// The target regions that the x86-64 kernels of each level are compiled in, one per
// level of kernels/levels.hpp, each naming every instruction set the level
// guarantees, so that any kernel of a level can be compiled in its region.
//
// A region compiles everything defined inside it for its level, templates included:
// a step header included inside a region, in a namespace of that level, yields the
// level's own copy of each step, which the compiler can inline into the level's
// kernels (a function compiled for fewer instructions than its caller can be inlined
// into it, never the other way round). Each region therefore names every instruction
// set of the regions below it. The files build without -m flags; a kernel runs only
// where the dispatcher found its instructions.
#pragma once

#if defined(__clang__)
#define MORLIX_TARGET_REGION(isa) \
    _Pragma(MORLIX_TARGET_STR(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define MORLIX_TARGET_END _Pragma("clang attribute pop")
#else
#define MORLIX_TARGET_REGION(isa) _Pragma("GCC push_options") _Pragma(MORLIX_TARGET_STR(GCC target(isa)))
#define MORLIX_TARGET_END _Pragma("GCC pop_options")
#endif
#define MORLIX_TARGET_STR(x) #x

// The instructions of each level. Carry-less multiplication comes with AVX2 (every
// processor with AVX2 has PCLMULQDQ), on whole YMM registers with vpclmul256.
// AVX-512 adds VBMI (byte permutations across the whole register) to the byte and
// word instructions of BW, and VBMI2's vpcompressb, which moves the bytes that a mask
// marks together in one instruction.
#define MORLIX_TARGET_SSSE3 MORLIX_TARGET_REGION("ssse3")
#define MORLIX_TARGET_AVX2 MORLIX_TARGET_REGION("avx2,pclmul")
#define MORLIX_TARGET_VPCLMUL256 MORLIX_TARGET_REGION("avx2,pclmul,vpclmulqdq")
#define MORLIX_TARGET_AVX512 MORLIX_TARGET_REGION("avx512f,avx512bw,avx512vbmi,pclmul,vpclmulqdq")
#define MORLIX_TARGET_AVX512_VBMI2 \
    MORLIX_TARGET_REGION("avx512f,avx512bw,avx512vbmi,avx512vbmi2,pclmul,vpclmulqdq")
