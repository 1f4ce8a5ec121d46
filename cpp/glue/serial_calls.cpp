#include "qm/serial_calls.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"
#include "qm/run_cache.hpp"

namespace qm {
namespace {

constexpr const char *LOCK = "_call_lock";

// The process's call lock, made by the first call that asks for it. Two threads that ask at once both
// make one, and both get the one stored first.
py::object call_lock() {
    PyObject *state = PyModule_GetDict(state_module().ptr());  // borrowed
    PyObject *found = PyDict_GetItemWithError(state, QM_NAME(LOCK).ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object made = QM_IMPORT("threading", "RLock")();
    PyObject *kept = PyDict_SetDefault(state, QM_NAME(LOCK).ptr(), made.ptr());
    if (!kept) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(kept);
}

}  // namespace

SerialisedCall::SerialisedCall() : lock_(call_lock()) {
    attr(lock_, QM_NAME("acquire"))();
    try {
        garbage_.emplace();
    } catch (...) {
        attr(lock_, QM_NAME("release"))();
        throw;
    }
}

SerialisedCall::~SerialisedCall() {
    garbage_.reset();
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject *released = PyObject_CallMethodNoArgs(lock_.ptr(), QM_NAME("release").ptr());
    if (released) Py_DECREF(released);
    else PyErr_WriteUnraisable(lock_.ptr());
    PyErr_Restore(type, value, trace);
}

}  // namespace qm
