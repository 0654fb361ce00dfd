# Cross-compiling morlix for 64-bit ARM Linux with Debian's cross compiler, against
# the multiarch (arm64) CPython, zlib and libdeflate installed beside the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries come from /usr/lib/aarch64-linux-gnu; headers from /usr/include are shared.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Emulated, so that FindPython can ask the target interpreter for its configuration.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
