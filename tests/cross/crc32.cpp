// zlib's crc32() for the static test drivers of processors whose zlib the cross
// toolchain does not have (s390x): a bit at a time, from the reflected polynomial.
// The drivers call it only through the library path of the kernel table.
#include <cstddef>

extern "C" unsigned long crc32(unsigned long crc, const unsigned char* buf, unsigned int len) {
    if (!buf) return 0;
    unsigned long reg = ~crc & 0xFFFFFFFFul;
    for (unsigned int i = 0; i < len; ++i) {
        reg ^= buf[i];
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320ul & (0 - (reg & 1)));
    }
    return ~reg & 0xFFFFFFFFul;
}
