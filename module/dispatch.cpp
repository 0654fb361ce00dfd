#include "module/dispatch.hpp"

#include <cstdlib>
#include <cstring>

namespace morlix {

namespace {

// The processor is asked once per process; the interpreter's lock is held at exec.
const CpuFeatures& processor() noexcept {
    static const CpuFeatures features = detect_cpu();
    return features;
}

bool flag_set(const char* value) noexcept { return value && *value && std::strcmp(value, "0") != 0; }

PyObject* feature_names(const CpuFeatures& cpu) noexcept {
    const char* names[9];
    Py_ssize_t count = 0;
    if (cpu.ssse3) names[count++] = "ssse3";
    if (cpu.pclmulqdq) names[count++] = "pclmulqdq";
    if (cpu.avx2) names[count++] = "avx2";
    if (cpu.avx512bw) names[count++] = "avx512bw";
    if (cpu.avx512vbmi) names[count++] = "avx512vbmi";
    if (cpu.avx512vbmi2) names[count++] = "avx512vbmi2";
    if (cpu.asimd) names[count++] = "asimd";
    if (cpu.pmull) names[count++] = "pmull";
    if (cpu.sha3) names[count++] = "sha3";
    PyObject* tuple = PyTuple_New(count);
    for (Py_ssize_t k = 0; tuple && k < count; ++k) {
        PyObject* name = PyUnicode_FromString(names[k]);
        if (!name) {
            Py_CLEAR(tuple);
            break;
        }
        PyTuple_SET_ITEM(tuple, k, name);
    }
    return tuple;
}

bool add_job(PyObject* dict, const char* job, const char* level) noexcept {
    PyObject* isa = PyUnicode_FromString(level);
    const bool added = isa && PyDict_SetItemString(dict, job, isa) == 0;
    Py_XDECREF(isa);
    return added;
}

PyObject* job_names(const Kernels& kernels, const QpKernels& qp) noexcept {
    PyObject* dict = PyDict_New();
    for (const KernelName* job = kernels.jobs; dict && job->job; ++job) {
        if (!add_job(dict, job->job, job->isa)) Py_CLEAR(dict);
    }
    if (dict && !(add_job(dict, "qp_encode", qp.encode_isa) && add_job(dict, "qp_decode", qp.decode_isa))) {
        Py_CLEAR(dict);
    }
    return dict;
}

// {"cpu": features found, "isa": the table's level, "forced_scalar": bool,
//  "max_isa": the cap asked for or None, "kernels": {job: level}}
PyObject* describe(const CpuFeatures& cpu, const Kernels& kernels, const QpKernels& qp, bool forced,
                   const char* limit) noexcept {
    return Py_BuildValue("{s:N,s:s,s:N,s:z,s:N}", "cpu", feature_names(cpu), "isa", kernels.name,
                         "forced_scalar", PyBool_FromLong(forced), "max_isa", limit, "kernels",
                         job_names(kernels, qp));
}

}  // namespace

int install_kernels(PyObject* module, ModuleState& state) noexcept {
    const CpuFeatures& cpu = processor();
    Isa isa = best_isa(cpu);
    const bool forced = flag_set(std::getenv("MORLIX_FORCE_SCALAR"));
    const char* limit = std::getenv("MORLIX_MAX_ISA");
    if (limit && *limit) {
        Isa cap = Isa::scalar;
        isa_from_name(limit, cap);  // an unknown name leaves the scalar cap
        if (cap < isa) isa = cap;
    } else {
        limit = nullptr;
    }
    if (forced) isa = Isa::scalar;
    state.kernels = &kernels_for(isa);
    state.scalar_only = forced;
    state.qp = &qp_kernels_for(isa, cpu, forced);

    PyObject* description = describe(cpu, *state.kernels, *state.qp, forced, limit);
    if (!description) return -1;
    if (PyModule_AddObject(module, "__dispatch__", description) < 0) {
        Py_DECREF(description);
        return -1;
    }
    return 0;
}

}  // namespace morlix
