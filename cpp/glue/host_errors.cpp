// The host's own exceptions: those its signal handlers raise into a call.
//
// A host limits the time of a request with a signal (SIGALRM) whose handler raises an exception of the
// host's (a RequestTimeout) in whatever Python code runs at that moment: a step of the lint engine, of
// the syntax-tree library, of a rule or of a fixer. The package passes over ordinary errors of the
// analysis (a rule failing on one node costs that node, a module that cannot be built becomes a
// record, a fix that fails costs its file), and the engine wraps what a check raises in an error of its
// own; the host's exception was passed over like them, and the call returned with wrong answers.
//
// The interpreter runs a signal handler as a call from the frame it interrupts, so an exception the
// handler raises (itself or through what it calls) has the handler's frame in its traceback. An error
// whose traceback runs through the code of a Python signal handler installed now is the host's.
#include "qm/errors.hpp"

#include <vector>

#include "qm/names.hpp"

namespace qm {
namespace {

// The code a signal handler runs: a function's, a bound method's, a partial's function's, or the
// `__call__` of a callable object; null for what the interpreter runs itself (SIG_DFL, SIG_IGN, the
// default SIGINT handler) and for a class.
py::object handler_code(py::object handler) {
    for (int depth = 0; depth < 4; ++depth) {
        if (PyFunction_Check(handler.ptr())) return attr(handler, QM_NAME("__code__"));
        if (PyMethod_Check(handler.ptr()))
            handler = py::reinterpret_borrow<py::object>(PyMethod_GET_FUNCTION(handler.ptr()));
        else if (is_instance(handler, QM_IMPORT("functools", "partial")))
            handler = attr(handler, QM_NAME("func"));
        else if (PyCallable_Check(handler.ptr()) && !PyCFunction_Check(handler.ptr()) && !PyType_Check(handler.ptr()))
            handler = attr_or(py::type::handle_of(handler), QM_NAME("__call__"), py::none());
        else
            break;
    }
    return py::object();
}

// The code of every Python signal handler installed now.
std::vector<py::object> installed_handler_codes() {
    static PyObject *numbers = py::tuple(QM_IMPORT("signal", "valid_signals")()).release().ptr();
    py::handle getsignal = QM_IMPORT("signal", "getsignal");
    std::vector<py::object> codes;
    for (py::handle number : py::reinterpret_borrow<py::tuple>(numbers)) {
        py::object code = handler_code(getsignal(number));
        if (code) codes.push_back(code);
    }
    return codes;
}

bool runs_through(PyObject *trace, const std::vector<py::object> &codes) {
    for (; trace && PyTraceBack_Check(trace); trace = reinterpret_cast<PyObject *>(
                                                  reinterpret_cast<PyTracebackObject *>(trace)->tb_next)) {
        PyCodeObject *code = PyFrame_GetCode(reinterpret_cast<PyTracebackObject *>(trace)->tb_frame);
        Py_DECREF(code);  // kept alive by its frame
        for (const py::object &handler : codes)
            if (handler.ptr() == reinterpret_cast<PyObject *>(code)) return true;
    }
    return false;
}

// Raises the host's exception itself, with its own traceback.
[[noreturn]] void raise_host_exception(py::handle error) {
    PyObject *trace = PyException_GetTraceback(error.ptr());  // new reference, or null
    PyErr_Restore(py::type::handle_of(error).inc_ref().ptr(), error.inc_ref().ptr(), trace);
    throw py::error_already_set();
}

// False for the host's own exception; raises it in place of an error raised from it.
bool not_from_host(const py::error_already_set &e) {
    py::object host = host_exception(e);
    if (!host) return true;
    if (host.ptr() != e.value().ptr()) raise_host_exception(host);
    return false;
}

}  // namespace

py::object host_exception(const py::error_already_set &e) {
    std::vector<py::object> codes = installed_handler_codes();
    if (codes.empty()) return py::object();
    // Along the errors each was raised from (`raise ... from`), as the engine and the library wrap them.
    // Not along the errors being handled when one was raised: a host may call the package while it
    // handles an exception of its own, which every error of the call would then name.
    py::object error = py::reinterpret_borrow<py::object>(e.value());
    PyObject *trace = e.trace().ptr();
    for (int depth = 0; depth < 100 && PyExceptionInstance_Check(error.ptr()); ++depth) {
        if (runs_through(trace, codes)) return error;
        error = py::reinterpret_steal<py::object>(PyException_GetCause(error.ptr()));
        if (!error) break;
        py::object cause_trace = py::reinterpret_steal<py::object>(PyException_GetTraceback(error.ptr()));
        trace = cause_trace.ptr();  // kept alive by the error
    }
    return py::object();
}

bool matches(const py::error_already_set &e, py::handle exc_type) { return e.matches(exc_type) && not_from_host(e); }

bool is_ordinary_error(const py::error_already_set &e) { return matches(e, PyExc_Exception); }

}  // namespace qm
