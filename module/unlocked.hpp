// Running a core without the interpreter's lock.
//
// Each function releases it from an input size of its own on: about 12 us of the
// core's work on one core. Releasing and taking back a lock nobody else wants costs
// tens of nanoseconds, but a thread that wants it back while other threads hold it
// waits for the handover, microseconds; below that much work, threads that all
// call the module lose more to the handovers than they gain by running at once.
#pragma once

#include "module/host.hpp"

#include <utility>

namespace morlix {

// Releases the interpreter's lock for its lifetime when `release` is true, and does
// nothing otherwise. Between construction and destruction nothing may touch a
// Python object or raise: the core reads the caller's view and writes into memory
// allocated before, and its verdict becomes an exception after the lock is back.
class Unlocked {
public:
    explicit Unlocked(bool release) noexcept : saved_(release ? PyEval_SaveThread() : nullptr) {}
    ~Unlocked() {
        if (saved_) PyEval_RestoreThread(saved_);
    }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

    // Runs `work` with the lock held, as for an allocation in the middle of a core,
    // and releases it again afterwards if it was released.
    template <class Work>
    decltype(auto) locked(Work&& work) noexcept {
        if (!saved_) return std::forward<Work>(work)();
        PyEval_RestoreThread(saved_);
        struct Release {
            PyThreadState*& saved;
            ~Release() { saved = PyEval_SaveThread(); }
        } release{saved_};
        return std::forward<Work>(work)();
    }

private:
    PyThreadState* saved_;
};

}  // namespace morlix
