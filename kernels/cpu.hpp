// The instruction-set extensions of the running processor that the kernels use,
// as far as both the processor and the operating system support them.
// Pure: no interpreter, no allocation, no state.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define MORLIX_X86_64 1
#include <cpuid.h>
#else
#define MORLIX_X86_64 0
#endif

#if defined(__aarch64__) || defined(_M_ARM64)
#define MORLIX_ARM64 1
#include <sys/auxv.h>
#else
#define MORLIX_ARM64 0
#endif

// Whether this build has the x86 kernels (SSE2 and up). A portable build
// (-DMORLIX_PORTABLE=1) has no vector code at all, whatever the target.
#if MORLIX_X86_64 && !defined(MORLIX_PORTABLE)
#define MORLIX_X86_KERNELS 1
#else
#define MORLIX_X86_KERNELS 0
#endif

// Whether this build has the ARM64 kernels (NEON and up).
#if defined(__aarch64__) && !defined(MORLIX_PORTABLE)
#define MORLIX_ARM_KERNELS 1
#else
#define MORLIX_ARM_KERNELS 0
#endif

namespace morlix {

struct CpuFeatures {
    bool ssse3 = false;
    bool pclmulqdq = false;  // carry-less multiplication
    bool avx2 = false;
    bool vpclmulqdq = false;  // carry-less multiplication of whole YMM/ZMM registers
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;  // byte compression (vpcompressb)
    // ARM64
    bool asimd = false;  // NEON
    bool pmull = false;  // 64-bit carry-less multiplication
    bool sha3 = false;   // EOR3 among others
};

#if MORLIX_X86_64

namespace cpu_detail {

inline std::uint64_t enabled_state() noexcept {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}

}  // namespace cpu_detail

// Reads the processor's feature flags; AVX and AVX-512 count only when the
// operating system saves their registers (XCR0), or their use would fault.
inline CpuFeatures detect_cpu() noexcept {
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    features.ssse3 = (ecx >> 9) & 1;
    features.pclmulqdq = (ecx >> 1) & 1;
    const bool osxsave = (ecx >> 27) & 1;
    const bool avx = (ecx >> 28) & 1;
    if (!osxsave || !avx) return features;
    const std::uint64_t xcr0 = cpu_detail::enabled_state();
    const bool ymm_saved = (xcr0 & 0x6) == 0x6;      // SSE and AVX state
    const bool zmm_saved = (xcr0 & 0xE6) == 0xE6;    // plus opmask and both ZMM halves
    if (!ymm_saved) return features;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return features;
    features.avx2 = (ebx >> 5) & 1;
    // The 256-bit form needs only the AVX state; the 512-bit one is used only by the
    // AVX-512 level, which checks the ZMM state itself.
    features.vpclmulqdq = (ecx >> 10) & 1;
    if (zmm_saved) {
        features.avx512f = (ebx >> 16) & 1;
        features.avx512bw = features.avx512f && ((ebx >> 30) & 1);
        features.avx512vbmi = features.avx512bw && ((ecx >> 1) & 1);
        features.avx512vbmi2 = features.avx512bw && ((ecx >> 6) & 1);
    }
    return features;
}

#elif MORLIX_ARM64

// The kernel's hardware capabilities, which list only what the kernel lets programs use.
inline CpuFeatures detect_cpu() noexcept {
    constexpr unsigned long asimd = 1ul << 1;  // HWCAP_ASIMD
    constexpr unsigned long pmull = 1ul << 4;  // HWCAP_PMULL
    constexpr unsigned long sha3 = 1ul << 17;  // HWCAP_SHA3
    const unsigned long hwcap = getauxval(AT_HWCAP);
    CpuFeatures features;
    features.asimd = hwcap & asimd;
    features.pmull = hwcap & pmull;
    features.sha3 = hwcap & sha3;
    return features;
}

#else

inline CpuFeatures detect_cpu() noexcept { return {}; }

#endif

}  // namespace morlix
