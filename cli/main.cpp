// The morlix program: encodes or decodes a file or standard input in one of the text
// forms, or prints the checksums of files, on the kernels of this processor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/checksums.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/pipeline.hpp"
#include "cli/plan.hpp"
#include "cli/progress.hpp"
#include "kernels/choice.hpp"

namespace morlix::cli {

namespace {

// Ends the process without running the destructors of objects that threads still
// use: standard output and error are flushed first.
[[noreturn]] void leave(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

// A closed pipe ends the program as it ends every filter that writes to one: by
// SIGPIPE, quietly.
[[noreturn]] void leave_for_closed_pipe() {
    std::fflush(stderr);
    signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    _exit(exit_failure);
}

const Kernels& chosen_kernels() {
    const KernelChoice choice =
        choose_kernels(detect_cpu(), std::getenv("MORLIX_FORCE_SCALAR"), std::getenv("MORLIX_MAX_ISA"));
    if (choice.ignored_force) {
        std::fprintf(stderr, "morlix: MORLIX_FORCE_SCALAR='%s' is ignored: the accepted values are %s\n",
                     choice.ignored_force, force_scalar_values);
    }
    if (choice.ignored_cap) {
        std::fprintf(stderr, "morlix: MORLIX_MAX_ISA='%s' is ignored: the accepted values are %s\n",
                     choice.ignored_cap, AcceptedLevels().text);
    }
    return *choice.kernels;
}

bool is_stdin(const char* name) { return !name || std::strcmp(name, "-") == 0; }

// Opens FILE (or standard input) for reading; false after a message.
bool open_input(const char* file, Input& input) {
    if (is_stdin(file)) {
        input.fd = STDIN_FILENO;
        input.name = "standard input";
    } else {
        input.name = file;
        input.fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (input.fd < 0) {
            std::fprintf(stderr, "morlix: %s: %s\n", file, std::strerror(errno));
            return false;
        }
    }
    struct stat info {};
    if (fstat(input.fd, &info) != 0) {
        std::fprintf(stderr, "morlix: %s: %s\n", input.name, std::strerror(errno));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "morlix: %s: %s\n", input.name, std::strerror(EISDIR));
        return false;
    }
    input.regular = S_ISREG(info.st_mode);
    if (input.regular) {
        // Standard input may be a file read from a point on.
        const off_t at = lseek(input.fd, 0, SEEK_CUR);
        input.start = at > 0 ? static_cast<std::uint64_t>(at) : 0;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        input.size = size > input.start ? size - input.start : 0;
    }
    input.mode = info.st_mode & 0777;
    return true;
}

bool show_progress(const Options& options, const Input& input) {
    if (options.progress >= 0) return options.progress == 1;
    return isatty(STDERR_FILENO) && input.regular && input.size >= progress_default_size;
}

unsigned thread_count(const Options& options, const Plan& plan) {
    if (options.threads) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(plan.default_threads, cores ? cores : 1u));
}

// Whether a begin line's name may be taken as a path: a plain name in the current
// folder, nothing that climbs out of it or names another place.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class OutputSink final : public Sink {
public:
    OutputSink(Output& output, bool use_name) : output_(output), use_name_(use_name) {}

    bool write(const std::uint8_t* data, std::size_t size) override { return output_.write(data, size); }

    bool header(const UuHeader& header) override {
        mode_ = header.mode;
        if (!use_name_) return true;
        if (!plain_name(header.name)) {
            std::fprintf(stderr,
                         "morlix: the begin line names '%s': --use-name takes only a plain name in the current "
                         "folder (no '/', no '..')\n",
                         header.name.c_str());
            return false;
        }
        return output_.open(header.name.c_str());
    }

    // The mode a new file gets: a uuencoded file's own, never that of an existing file
    // or a device, which keep theirs.
    std::optional<unsigned> mode() const { return mode_; }

private:
    Output& output_;
    bool use_name_;
    std::optional<unsigned> mode_;
};

bool write_text(Output& output, const std::string& text) {
    return output.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The begin line of a uuencoded file: the mode of the input file (that of a new file
// for standard input, as sharutils' uuencode writes it) and the name.
std::string uu_begin_line(const Options& options, const Input& input, const char* file) {
    unsigned mode = input.mode;
    if (is_stdin(file)) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string name = options.uu_name;
    if (name.empty()) {
        if (is_stdin(file)) {
            name = "-";
        } else {
            name = file;
            const std::size_t slash = name.rfind('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
        }
    }
    char octal[16];
    std::snprintf(octal, sizeof octal, "%03o", mode & 0777);
    return std::string("begin ") + octal + " " + name + "\n";
}

int code(const Options& options, const Kernels& kernels) {
    const std::optional<Plan> plan = make_plan(options);
    if (!plan) return exit_usage;
    const char* file = options.files.empty() ? nullptr : options.files[0];
    Input input;
    if (!open_input(file, input)) return exit_failure;
    Output output;
    // With --use-name the output is opened when the begin line has been read.
    if (!options.uu_use_name && !output.open(options.output)) return exit_failure;
    Progress progress(show_progress(options, input), input.size);
    if (plan->uu_frame && !write_text(output, uu_begin_line(options, input, file))) {
        if (output.broken_pipe()) leave_for_closed_pipe();
        output.abandon();
        return exit_failure;
    }
    OutputSink sink(output, options.uu_use_name);
    const PipelineResult result = run_pipeline(kernels, *plan, input, sink, progress, thread_count(options, *plan));
    progress.finish();
    if (result.status == exit_ok && plan->uu_frame && !write_text(output, "`\nend\n")) {
        if (output.broken_pipe()) leave_for_closed_pipe();
        output.abandon();
        return exit_failure;
    }
    if (output.broken_pipe()) leave_for_closed_pipe();
    if (result.status != exit_ok) {
        output.abandon();
        return result.status;
    }
    return output.commit(sink.mode()) ? exit_ok : exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
    install_signal_handlers();
    // getopt words its complaints under argv[0]: the program's name, not its path.
    std::vector<char*> arguments(argv, argv + argc);
    char name[] = "morlix";
    if (!arguments.empty()) arguments[0] = name;
    const std::optional<Options> options = parse_options(argc, arguments.data());
    if (!options) leave(exit_usage);
    switch (options->action) {
        case Action::help: print_help(); leave(exit_ok);
        case Action::version: print_version(); leave(exit_ok);
        default: break;
    }
    const Kernels& kernels = chosen_kernels();
    int status = exit_ok;
    if (options->action == Action::crc32 || options->action == Action::crc_hqx) {
        status = print_checksums(*options, kernels);
        if (status < 0) leave_for_closed_pipe();
    } else {
        status = code(*options, kernels);
    }
    if (std::fflush(stdout) != 0 && status == exit_ok) {
        std::fprintf(stderr, "morlix: standard output: %s\n", std::strerror(errno));
        status = exit_failure;
    }
    leave(status);
}

}  // namespace morlix::cli

int main(int argc, char** argv) { return morlix::cli::main(argc, argv); }
