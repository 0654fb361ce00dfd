/*
 * Prints a CRC for each named file, or for standard input when no file is named. print_checksums
 * owns the output and the one read buffer; for each file it passes checksum_file a fresh Sum,
 * which takes in the file chunk by chunk, and then writes one line from it. A file that cannot be
 * read is reported and skipped, while a failed write ends the run.
 */
#include "cli/checksums.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/output.hpp"
#include "cli/progress.hpp"

namespace morlix::cli {

namespace {

// Reads of this size: the checksums fold tens of gigabytes a second, so the reads
// are the cost, and larger ones took no less system time per byte.
constexpr std::size_t read_size = std::size_t{1} << 20;

// Only the field of the chosen action is filled; it carries the running value from one chunk to
// the next.
struct Sum {
    std::uint32_t crc32 = 0;
    std::uint16_t crc_hqx = 0;
};

// The checksum of one file; false after a message.
bool checksum_file(const char* file, const Options& options, const Kernels& kernels, std::vector<std::uint8_t>& buffer,
                   Sum& sum) {
    const bool from_stdin = std::strcmp(file, "-") == 0;
    const char* name = from_stdin ? "standard input" : file;
    const int fd = from_stdin ? STDIN_FILENO : ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "morlix: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // An explicit --progress or --no-progress wins; otherwise the bar needs a terminal and a large
    // regular file.
    const bool enabled = options.progress >= 0
                             ? options.progress == 1
                             : isatty(STDERR_FILENO) && regular && info.st_size >= std::int64_t{progress_default_size};
    Progress progress(enabled, regular ? static_cast<std::uint64_t>(info.st_size) : 0);
    std::uint64_t done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            progress.finish();
            std::fprintf(stderr, "morlix: %s: %s\n", name, std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        // A pipe may return fewer bytes than asked for, so only the n bytes read are folded in.
        const std::span<const std::uint8_t> data(buffer.data(), static_cast<std::size_t>(n));
        if (options.action == Action::crc32) {
            sum.crc32 = kernels.crc32(data, sum.crc32);
        } else {
            sum.crc_hqx = kernels.crc_ccitt(data, sum.crc_hqx);
        }
        done += static_cast<std::size_t>(n);
        progress.update(done);
    }
    // Standard input was not opened here, so it stays open.
    if (!from_stdin) close(fd);
    return ok;
}

}  // namespace

int print_checksums(const Options& options, const Kernels& kernels) {
    std::vector<const char*> files = options.files;
    if (files.empty()) files.push_back("-");
    std::vector<std::uint8_t> buffer(read_size);
    Output out;
    out.open(nullptr);
    int status = exit_ok;
    for (const char* file : files) {
        Sum sum;
        if (!checksum_file(file, options, kernels, buffer, sum)) {
            status = exit_failure;
            continue;
        }
        char line[32];
        // Leading zeros keep the width fixed: a CRC-CCITT of 0x21 prints as 0021.
        const int used = options.action == Action::crc32 ? std::snprintf(line, sizeof line, "%08x  ", sum.crc32)
                                                          : std::snprintf(line, sizeof line, "%04x  ", sum.crc_hqx);
        std::string text(line, static_cast<std::size_t>(used));
        text += file;
        text += '\n';
        if (!out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
            // The caller turns -1 into an end by SIGPIPE, so it must stay apart from the exit
            // statuses.
            return out.broken_pipe() ? -1 : exit_failure;
        }
    }
    return status;
}

}  // namespace morlix::cli
