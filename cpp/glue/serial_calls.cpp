#include "qm/serial_calls.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"
#include "qm/roomy_parse.hpp"
#include "qm/run_cache.hpp"

namespace qm {
namespace {

constexpr const char *LOCK = "_call_lock";
// The undoings the live scopes registered, in order: (thread id, undo, args) each.
constexpr const char *UNDOINGS = "_undone_in_forked_child";
// Set once the process runs after_fork_in_child in every child it forks.
constexpr const char *WATCHING = "_watching_forks";

void after_fork_in_child();

// Has the interpreter run after_fork_in_child in the child of every later fork of the process (its
// children inherit that), once.
void watch_forks() {
    py::handle state = state_module();
    if (truthy(attr_or(state, QM_NAME(WATCHING), py::bool_(false)))) return;
    py::module_ os = py::module_::import("os");
    if (!py::hasattr(os, "register_at_fork")) return;  // a platform without fork
    os.attr("register_at_fork")(py::arg("after_in_child") = py::cpp_function(&after_fork_in_child));
    state.attr(QM_NAME(WATCHING)) = py::bool_(true);
}

// The process's call lock, made by the first call that asks for it. Two threads that ask at once both
// make one, and both get the one stored first.
py::object call_lock() {
    PyObject *state = PyModule_GetDict(state_module().ptr());  // borrowed
    PyObject *found = PyDict_GetItemWithError(state, QM_NAME(LOCK).ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    watch_forks();
    py::object made = QM_IMPORT("threading", "RLock")();
    PyObject *kept = PyDict_SetDefault(state, QM_NAME(LOCK).ptr(), made.ptr());
    if (!kept) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(kept);
}

py::list undoings() {
    py::object found = attr_or(state_module(), QM_NAME(UNDOINGS), py::none());
    if (PyList_Check(found.ptr())) return py::reinterpret_borrow<py::list>(found);
    watch_forks();
    py::list made;
    state_module().attr(QM_NAME(UNDOINGS)) = made;
    return made;
}

// In the child of a fork: what the scopes of the threads the child does not have changed is put back,
// latest first, and the lock, unless this thread holds it, is replaced by a free one (its owner is
// gone). An undoing that fails is reported as unraisable and the others go on.
void after_fork_in_child() {
    py::list entries = undoings();
    py::object me = py::int_(PyThread_get_thread_ident());
    py::list kept;
    for (Py_ssize_t i = PyList_GET_SIZE(entries.ptr()) - 1; i >= 0; --i) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(PyList_GET_ITEM(entries.ptr(), i));
        if (py::object(entry[0]).equal(me)) {
            kept.insert(0, entry);
            continue;
        }
        PyObject *done = PyObject_Call(entry[1].ptr(), entry[2].ptr(), nullptr);
        if (done) Py_DECREF(done);
        else PyErr_WriteUnraisable(entry[1].ptr());
    }
    if (PyList_SetSlice(entries.ptr(), 0, PY_SSIZE_T_MAX, kept.ptr()) < 0) throw py::error_already_set();
    py::object lock = attr_or(state_module(), QM_NAME(LOCK), py::none());
    if (!lock.is_none() && !truthy(attr(lock, QM_NAME("_is_owned"))()))
        state_module().attr(QM_NAME(LOCK)) = QM_IMPORT("threading", "RLock")();
}

void set_or_delete(py::object owner, py::object name, py::object value, py::object had_it) {
    if (truthy(had_it)) {
        py::setattr(owner, name, value);
    } else if (PyObject_HasAttr(owner.ptr(), name.ptr()) && PyObject_DelAttr(owner.ptr(), name.ptr()) < 0) {
        throw py::error_already_set();
    }
}

// set_or_delete, made once per extension module and kept for the process.
py::handle attribute_undoing() {
    static PyObject *function = py::cpp_function(&set_or_delete).release().ptr();
    return function;
}

PyObject *registered(py::handle undo, py::handle args) {
    py::tuple entry = py::make_tuple(py::int_(PyThread_get_thread_ident()), undo, args);
    undoings().append(entry);
    return entry.release().ptr();
}

bool import_lock_held() { return truthy(QM_IMPORT("_imp", "lock_held")()); }

// The interpreter's global import lock, which the import system takes for every module look-up (the
// syntax-tree library looks modules up through it): a host's exception raised just after the lock is
// taken, before the block that lets it go (its signal handler runs when the taking returns), leaves it
// held by this thread, and every import of another thread then waits for ever. Called as the outermost
// scope of a call ends, when no thread held it as the call began: what this thread holds is let go.
// Nothing here throws.
void let_go_of_import_lock() {
    PyObject *imp = PyImport_ImportModule("_imp");
    if (!imp) {
        PyErr_Clear();
        return;
    }
    for (int held = 0; held < 1000; ++held) {
        PyObject *answer = PyObject_CallMethod(imp, "lock_held", nullptr);
        int yes = answer ? PyObject_IsTrue(answer) : -1;
        Py_XDECREF(answer);
        if (yes != 1) break;
        PyObject *released = PyObject_CallMethod(imp, "release_lock", nullptr);
        if (!released) break;  // another thread's (RuntimeError): not this call's to let go
        Py_DECREF(released);
    }
    PyErr_Clear();
    Py_DECREF(imp);
}

}  // namespace

SerialisedCall::SerialisedCall() : lock_(call_lock()) {
    outermost_ = !truthy(attr(lock_, QM_NAME("_is_owned"))());
    attr(lock_, QM_NAME("acquire"))();
    try {
        import_lock_was_free_ = outermost_ && !import_lock_held();
        garbage_.emplace();
        if (outermost_) parses_ = std::make_unique<RoomyTreeParses>();
    } catch (...) {
        parses_.reset();
        garbage_.reset();
        attr(lock_, QM_NAME("release"))();
        throw;
    }
}

SerialisedCall::~SerialisedCall() {
    parses_.reset();
    garbage_.reset();
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (import_lock_was_free_) let_go_of_import_lock();
    PyObject *released = PyObject_CallMethodNoArgs(lock_.ptr(), QM_NAME("release").ptr());
    if (released) Py_DECREF(released);
    else PyErr_WriteUnraisable(lock_.ptr());
    PyErr_Restore(type, value, trace);
}

UndoneInForkedChild::UndoneInForkedChild(py::handle undo, py::tuple args) : entry_(registered(undo, args)) {}

UndoneInForkedChild::UndoneInForkedChild(std::function<void()> undo)
    : UndoneInForkedChild(py::cpp_function(std::move(undo)), py::tuple()) {}

UndoneInForkedChild::UndoneInForkedChild(py::handle owner, py::handle name) {
    PyObject *value = PyObject_GetAttr(owner.ptr(), name.ptr());
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    py::object now = value ? py::reinterpret_steal<py::object>(value) : py::object(py::none());
    entry_ = registered(attribute_undoing(), py::make_tuple(owner, name, now, py::bool_(value != nullptr)));
}

UndoneInForkedChild::UndoneInForkedChild(UndoneInForkedChild &&other) noexcept : entry_(other.entry_) {
    other.entry_ = nullptr;
}

UndoneInForkedChild::~UndoneInForkedChild() {
    if (!entry_) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject *entries = PyObject_GetAttr(state_module().ptr(), QM_NAME(UNDOINGS).ptr());
    if (entries && PyList_Check(entries)) {
        // Scopes end in the reverse order of their making: the entry is found at the end.
        for (Py_ssize_t i = PyList_GET_SIZE(entries) - 1; i >= 0; --i)
            if (PyList_GET_ITEM(entries, i) == entry_) {
                if (PyList_SetSlice(entries, i, i + 1, nullptr) < 0) PyErr_Clear();
                break;
            }
    }
    Py_XDECREF(entries);
    PyErr_Clear();
    Py_DECREF(entry_);
    PyErr_Restore(type, value, trace);
}

}  // namespace qm
