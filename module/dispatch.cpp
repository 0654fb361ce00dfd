#include "module/dispatch.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/choice.hpp"
#include "kernels/table.hpp"

namespace morlix {

const Kernels& reference_kernels() noexcept { return kernel_tables::reference; }

namespace {

// The processor is asked once per process; the interpreter's lock is held at exec.
const CpuFeatures& processor() noexcept {
    static const CpuFeatures features = detect_cpu();
    return features;
}

// A tuple of the names whose flag is set; nullptr with an exception on failure.
template <std::size_t N>
PyObject* name_tuple(const char* const (&names)[N], const bool (&present)[N]) noexcept {
    Py_ssize_t count = 0;
    for (bool p : present) count += p;
    PyObject* tuple = PyTuple_New(count);
    Py_ssize_t k = 0;
    for (std::size_t i = 0; tuple && i < N; ++i) {
        if (!present[i]) continue;
        PyObject* name = PyUnicode_FromString(names[i]);
        if (!name) {
            Py_CLEAR(tuple);
            break;
        }
        PyTuple_SET_ITEM(tuple, k++, name);
    }
    return tuple;
}

PyObject* feature_names(const CpuFeatures& cpu) noexcept {
    static constexpr const char* names[] = {"ssse3",      "pclmulqdq",   "avx2",  "vpclmulqdq", "avx512f", "avx512bw",
                                            "avx512vbmi", "avx512vbmi2", "asimd", "pmull",      "sha3"};
    const bool present[] = {cpu.ssse3,      cpu.pclmulqdq,   cpu.avx2,  cpu.vpclmulqdq, cpu.avx512f, cpu.avx512bw,
                            cpu.avx512vbmi, cpu.avx512vbmi2, cpu.asimd, cpu.pmull,      cpu.sha3};
    return name_tuple(names, present);
}

// The levels of this build that the processor runs, lowest first.
PyObject* level_names_run(const CpuFeatures& cpu) noexcept {
    constexpr std::size_t n = std::size(level_chain);
    const char* names[n];
    bool present[n];
    for (std::size_t k = 0; k < n; ++k) {
        names[k] = level_name(level_chain[k]);
        present[k] = kernels_for(level_chain[k]) && runs_on(level_chain[k], cpu);
    }
    return name_tuple(names, present);
}

PyObject* job_kernels(const Kernels& kernels) noexcept {
    PyObject* dict = PyDict_New();
    for (const JobName& job : job_names) {
        if (!dict) break;
        PyObject* name = PyUnicode_FromString(job.kernel(kernels));
        if (!name || PyDict_SetItemString(dict, job.job, name) < 0) Py_CLEAR(dict);
        Py_XDECREF(name);
    }
    return dict;
}

// {"cpu": features found, "isa": the table's level, "levels": the levels this build
//  and processor run, "forced_scalar": bool, "max_isa": the cap taken or None,
//  "kernels": {job: kernel}}
PyObject* describe(const CpuFeatures& cpu, const Kernels& kernels, bool forced, const char* cap) noexcept {
    return Py_BuildValue("{s:N,s:s,s:N,s:N,s:z,s:N}", "cpu", feature_names(cpu), "isa",
                         level_name(kernels.level), "levels", level_names_run(cpu), "forced_scalar",
                         PyBool_FromLong(forced), "max_isa", cap, "kernels", job_kernels(kernels));
}

// A RuntimeWarning that the value of `variable` means nothing here and is ignored;
// -1 when warnings are errors.
int warn_ignored(const char* variable, const char* value, const char* accepted) noexcept {
    PyObject* shown = PyUnicode_DecodeFSDefault(value);
    if (!shown) return -1;
    const int status = PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "%s=%R is ignored: the accepted values are %s",
                                        variable, shown, accepted);
    Py_DECREF(shown);
    return status;
}

}  // namespace

int install_kernels(PyObject* module, ModuleState& state) noexcept {
    const KernelChoice choice =
        choose_kernels(processor(), std::getenv("MORLIX_FORCE_SCALAR"), std::getenv("MORLIX_MAX_ISA"));
    if (choice.ignored_force && warn_ignored("MORLIX_FORCE_SCALAR", choice.ignored_force, force_scalar_values) < 0) {
        return -1;
    }
    if (choice.ignored_cap && warn_ignored("MORLIX_MAX_ISA", choice.ignored_cap, AcceptedLevels().text) < 0) {
        return -1;
    }
    state.kernels = choice.kernels;

    PyObject* description = describe(processor(), *state.kernels, choice.forced, choice.cap);
    if (!description) return -1;
    if (PyModule_AddObject(module, "__dispatch__", description) < 0) {
        Py_DECREF(description);
        return -1;
    }
    return 0;
}

}  // namespace morlix
