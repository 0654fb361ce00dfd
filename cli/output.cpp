#include "cli/output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morlix::cli {

namespace {

// The temporary file the signal handler removes: the flag is cleared before the
// path changes and set after, and the main thread, the only one that takes the
// signals, changes both with the signals blocked.
volatile sig_atomic_t temporary_registered = 0;
char temporary_path[PATH_MAX + 64];

extern "C" void on_interrupt(int signal_number) {
    if (temporary_registered) unlink(temporary_path);
    _exit(128 + signal_number);
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored by whoever started the program (nohup, a background job)
        // stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

SignalsBlocked::SignalsBlocked() {
    const sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

Output::~Output() { abandon(); }

void Output::report(int error) {
    failed_ = true;
    if (error == EPIPE) {
        broken_pipe_ = true;
        return;
    }
    std::fprintf(stderr, "morlix: %s: %s\n", name(), std::strerror(error));
}

bool Output::open(const char* path) {
    if (!path) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    name_ = path;
    target_ = path;
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        // A link is followed: the file it names is replaced, and the link stays.
        char resolved[PATH_MAX];
        if (!realpath(path, resolved)) {
            std::fprintf(stderr, "morlix: %s: %s\n", path, std::strerror(errno));
            failed_ = true;
            return false;
        }
        target_ = resolved;
    }
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device, a pipe or a socket: written in place, never created, truncated or
        // replaced.
        fd_ = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            report(errno);
            return false;
        }
        owned_ = true;
        return true;
    }
    existed_ = exists;
    existing_mode_ = info.st_mode & 0777;
    existing_uid_ = info.st_uid;
    existing_gid_ = info.st_gid;

    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    temp_path_ = folder + "." + base + ".morlix-XXXXXX";
    if (temp_path_.size() >= sizeof temporary_path) {
        report(ENAMETOOLONG);
        return false;
    }
    {
        // Created and registered for removal as one step, as far as the signals see.
        const SignalsBlocked blocked;
        fd_ = mkostemp(temp_path_.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            temporary_registered = 0;
            std::memcpy(temporary_path, temp_path_.c_str(), temp_path_.size() + 1);
            temporary_registered = 1;
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        failed_ = true;
        std::fprintf(stderr, "morlix: %s: cannot create a temporary file beside it: %s\n", path,
                     std::strerror(error));
        return false;
    }
    owned_ = true;
    temporary_ = true;
    return true;
}

bool Output::write(const std::uint8_t* data, std::size_t size) {
    if (failed_) return false;
    while (size > 0) {
        // Linux writes at most about 2 GiB at once.
        const std::size_t piece = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        const ssize_t n = ::write(fd_, data, piece);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor inherited from the caller: wait until it takes more.
            pollfd wait{fd_, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        report(n < 0 ? errno : ENOSPC);
        return false;
    }
    return true;
}

bool Output::commit(std::optional<unsigned> new_mode) {
    if (failed_) {
        abandon();
        return false;
    }
    if (!temporary_) {
        if (owned_) {
            const int fd = fd_;
            fd_ = -1;
            owned_ = false;
            if (close(fd) != 0 && errno != EINTR) {
                report(errno);
                return false;
            }
        }
        return true;
    }
    const mode_t mask = current_umask();
    const mode_t mode = existed_ ? existing_mode_ : ((new_mode ? *new_mode & 0777 : 0666) & ~mask);
    if (existed_ && fchown(fd_, existing_uid_, existing_gid_) != 0) {
        // Only the owner's own files, or root, keep their owner; the mode is kept anyway.
    }
    if (fchmod(fd_, mode) != 0 || close(fd_) != 0) {
        const int error = errno;
        fd_ = -1;
        owned_ = false;
        report(error);
        abandon();
        return false;
    }
    fd_ = -1;
    owned_ = false;
    int error = 0;
    {
        // Renamed and unregistered as one step: an interrupt in between would remove
        // the new OUT.
        const SignalsBlocked blocked;
        if (rename(temp_path_.c_str(), target_.c_str()) == 0) {
            temporary_registered = 0;
            temporary_ = false;
        } else {
            error = errno;
        }
    }
    if (error) {
        report(error);
        abandon();
        return false;
    }
    return true;
}

void Output::abandon() {
    if (owned_ && fd_ >= 0) close(fd_);
    fd_ = -1;
    owned_ = false;
    if (temporary_) {
        const SignalsBlocked blocked;
        unlink(temp_path_.c_str());
        temporary_registered = 0;
        temporary_ = false;
    }
}

}  // namespace morlix::cli
