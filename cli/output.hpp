// Where the program's output goes: standard output, or OUT. A regular OUT (or none
// yet) is written as a temporary file beside it and renamed over it only when the
// whole output is written, so that a failure or an interrupt leaves no partial
// OUT and an existing one as it was; any other OUT (a device, a pipe) is written in
// place and never replaced or removed.
#pragma once

#include <cstddef>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

namespace morlix::cli {

// SIGINT, SIGTERM and SIGHUP remove the temporary file, if there is one, and end the
// program with 128 plus the signal's number. SIGPIPE is ignored: a closed pipe shows
// as EPIPE from write(), which the program answers by ending quietly.
void install_signal_handlers();

// Blocks the three signals in the calling thread while it lives, so that only the
// main thread takes them: a thread started meanwhile inherits the mask.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // Standard output, or OUT (path). False with a message on standard error when OUT
    // or the temporary beside it cannot be opened.
    bool open(const char* path);

    // Writes all of it; false on failure (a message is printed unless the output was a
    // closed pipe, which broken_pipe() then tells).
    bool write(const std::uint8_t* data, std::size_t size);

    // Completes the output: a temporary file gets its mode (that of the OUT it
    // replaces; for a new OUT `new_mode` if given, else 0666, less the umask either
    // way) and is renamed over OUT. False with a message on failure, and then the
    // temporary is gone.
    bool commit(std::optional<unsigned> new_mode = std::nullopt);

    // Removes the temporary file, if any; OUT stays as it was.
    void abandon();

    bool broken_pipe() const { return broken_pipe_; }
    bool failed() const { return failed_; }
    const char* name() const { return name_.c_str(); }

private:
    void report(int error);

    int fd_ = -1;
    bool owned_ = false;  // fd_ is ours to close
    bool temporary_ = false;
    bool existed_ = false;  // the OUT a temporary replaces exists (its mode is kept)
    unsigned existing_mode_ = 0;
    unsigned existing_uid_ = 0;
    unsigned existing_gid_ = 0;
    bool broken_pipe_ = false;
    bool failed_ = false;
    std::string name_ = "standard output";
    std::string target_;     // the path renamed over: OUT, or the file a link OUT names
    std::string temp_path_;
};

}  // namespace morlix::cli
