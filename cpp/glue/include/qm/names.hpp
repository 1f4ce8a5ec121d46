// Interned attribute names and cached lookups for hot paths.
//
// Objects cached here are deliberately leaked: a namespace-scope py::object would be destroyed after
// the interpreter is finalised and abort the process at exit.
#pragma once
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>

namespace qm {
namespace py = pybind11;

// An interned Python string that lives as long as the process.
PyObject *intern(const char *text);

// obj.<name> with an interned name; raises AttributeError like Python.
inline py::object attr(py::handle obj, py::handle name) {
    PyObject *r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// getattr(obj, name, default): only AttributeError falls back to the default.
inline py::object attr_or(py::handle obj, py::handle name, py::handle fallback) {
    PyObject *r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (r) return py::reinterpret_steal<py::object>(r);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::reinterpret_borrow<py::object>(fallback);
}

inline bool has_attr(py::handle obj, py::handle name) {
    PyObject *r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (r) {
        Py_DECREF(r);
        return true;
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return false;
}

// A value worked out once from an object that does not change (a parsed file's text) and kept on it
// under the attribute `name`, as a capsule that owns it: `make()` the first time, the kept one later.
template <class T, class Make>
const T &kept_on(py::handle owner, py::handle name, Make make) {
    py::object kept = attr_or(owner, name, py::none());
    if (PyCapsule_CheckExact(kept.ptr())) return *py::reinterpret_borrow<py::capsule>(kept).get_pointer<T>();
    auto made = std::make_unique<T>(make());
    py::capsule capsule(made.get(), [](void *held) { delete static_cast<T *>(held); });
    T *value = made.release();  // the capsule's now
    py::setattr(owner, name, capsule);
    return *value;
}

// bool(value) with Python semantics (py::cast<bool> accepts only True and False).
inline bool truthy(py::handle value) {
    int r = PyObject_IsTrue(value.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// A Python text equal to the ASCII text `expected` (a non-text never is).
inline bool text_equals(py::handle value, const char *expected) {
    return PyUnicode_Check(value.ptr()) && PyUnicode_CompareWithASCIIString(value.ptr(), expected) == 0;
}

// `item in container` with Python semantics (for a text, whether `item` is a part of it).
inline bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// isinstance(obj, cls) with Python semantics (honours __instancecheck__).
inline bool is_instance(py::handle obj, py::handle cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The attribute `attr` of the module `module`, imported on first use and kept for the process.
PyObject *import_attr(const char *module, const char *attr);

// The value `make()` gives (a new reference), made on first use and kept in `slot` for the process.
// For a value kept per call site, in place of a function-local static with a dynamic initialiser: making
// the value runs Python code (an import), during which the interpreter lets other threads run, and a
// second thread that reaches the same static then waits in the C++ runtime's guard for the first while
// holding the interpreter lock that the first needs to finish: a hang. Here a second thread makes the
// value too; the first one stored is kept (the interpreter lock orders the stores), the other dropped.
template <class Make>
PyObject *made_once(std::atomic<PyObject *> &slot, Make make) {
    PyObject *kept = slot.load(std::memory_order_acquire);
    if (kept) return kept;
    PyObject *made = make();
    if (slot.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return made;
    Py_DECREF(made);
    return kept;
}

}  // namespace qm

// QM_NAME("lineno"): the interned name, created once per call site.
#define QM_NAME(text)                                                                     \
    ([]() -> ::pybind11::handle {                                                         \
        static std::atomic<PyObject *> interned_{nullptr};                                \
        return ::pybind11::handle(::qm::made_once(interned_, [] { return ::qm::intern(text); })); \
    }())

// QM_IMPORT("astroid.nodes", "Call"): a module attribute, looked up once per call site.
#define QM_IMPORT(module, attr)                                                                    \
    ([]() -> ::pybind11::handle {                                                                  \
        static std::atomic<PyObject *> value_{nullptr};                                            \
        return ::pybind11::handle(::qm::made_once(value_, [] { return ::qm::import_attr(module, attr); })); \
    }())
