#include "qm/qm.hpp"

namespace qm {

py::handle state_module() {
    static std::atomic<PyObject *> module{nullptr};  // the first call from two threads at once imports it
    return made_once(module, [] { return peer::helpers::module().release().ptr(); });
}

namespace {

// The run's store is an attribute of the state module (None between runs).
constexpr const char *STORE = "_run_caches";

}  // namespace

RunCaches::RunCaches() {
    py::object current = attr_or(state_module(), QM_NAME(STORE), py::none());
    if (!current.is_none()) return;
    undone_.emplace(state_module(), QM_NAME(STORE));
    state_module().attr(QM_NAME(STORE)) = py::dict();
    opened_ = true;
}

RunCaches::~RunCaches() {
    if (!opened_) return;
    put_back_attribute(state_module(), QM_NAME(STORE), Py_None);
}

RunCachesPaused::RunCachesPaused() {
    py::object current = attr_or(state_module(), QM_NAME(STORE), py::none());
    if (current.is_none()) return;
    undone_.emplace(state_module(), QM_NAME(STORE));
    state_module().attr(QM_NAME(STORE)) = py::none();
    saved_ = current.release().ptr();
}

RunCachesPaused::~RunCachesPaused() {
    if (!saved_) return;
    put_back_attribute(state_module(), QM_NAME(STORE), saved_);
    Py_DECREF(saved_);
}

py::object run_cache(const char *name) {
    py::object store = attr_or(state_module(), QM_NAME(STORE), py::none());
    if (!PyDict_Check(store.ptr())) return py::none();
    PyObject *found = PyDict_GetItemString(store.ptr(), name);
    if (found) return py::reinterpret_borrow<py::object>(found);
    py::dict made;
    if (PyDict_SetItemString(store.ptr(), name, made.ptr()) < 0) throw py::error_already_set();
    return std::move(made);
}

py::object class_mro(py::handle value) {
    // Only astroid's own class definitions and plain instances of them: other kinds (a subclass of
    // ClassDef that answers its own names, proxies of other kinds) are asked every time.
    py::handle cls;
    PyTypeObject *type = Py_TYPE(value.ptr());
    if (type == reinterpret_cast<PyTypeObject *>(QM_IMPORT("astroid.nodes", "ClassDef").ptr())) {
        cls = value;
    } else if (type == reinterpret_cast<PyTypeObject *>(QM_IMPORT("astroid.bases", "Instance").ptr())) {
        py::object proxied = attr_or(value, QM_NAME("_proxied"), py::none());
        if (Py_TYPE(proxied.ptr()) == reinterpret_cast<PyTypeObject *>(QM_IMPORT("astroid.nodes", "ClassDef").ptr()))
            cls = proxied;  // kept alive by the instance
    }
    if (!cls) return attr(value, QM_NAME("mro"))();
    py::object cache = run_cache("class_mro");
    if (cache.is_none()) return attr(cls, QM_NAME("mro"))();
    PyObject *found = PyDict_GetItemWithError(cache.ptr(), cls.ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object order = py::tuple(attr(cls, QM_NAME("mro"))());
    if (PyDict_SetItem(cache.ptr(), cls.ptr(), order.ptr()) < 0) throw py::error_already_set();
    return order;
}

}  // namespace qm
