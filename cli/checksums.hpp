// --crc32 and --crc-hqx: the checksum of each file, one line each, as the checksum
// programs print them: the value in hexadecimal, two spaces, the name.
#pragma once

#include "cli/options.hpp"
#include "kernels/jobs.hpp"

namespace morlix::cli {

// exit_ok, or exit_failure when a file could not be read (the others are printed).
int print_checksums(const Options& options, const Kernels& kernels);

}  // namespace morlix::cli
