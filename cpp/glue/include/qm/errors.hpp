// Raising and catching Python exceptions by class from C++, and logging them.
#pragma once
#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace qm {
namespace py = pybind11;

// Raise an arbitrary Python exception class (one made with type(), or another library's such as
// astroid.UseInferenceDefault); Python sees exactly that class.
[[noreturn]] void raise(py::handle exc_type, py::handle value = py::none());
[[noreturn]] void raise(py::handle exc_type, const std::string &msg);

// Raise `exc_type(message)` with the caught error as its cause (`raise ... from e`).
[[noreturn]] void raise_from(py::handle exc_type, const std::string &msg, const py::error_already_set &cause);

// The host's own exception that a caught error is, or was raised from or while handling: one that a
// Python signal handler the host has installed raised (a per-request time limit raising its
// RequestTimeout from a SIGALRM handler), wherever in the call the signal arrived. Null for any other
// error. Such an exception is the host's to handle: it leaves the call as KeyboardInterrupt does.
py::object host_exception(const py::error_already_set &e);

// True when the caught error is an instance of `exc_type` (a class or a tuple of classes) and no
// exception of the host (see is_ordinary_error): for a class a host's exception may derive from (a
// handler's TimeoutError is an OSError).
bool matches(const py::error_already_set &e, py::handle exc_type);

// "Swallow every error derived from Exception": true for Exception subclasses, false for
// KeyboardInterrupt, SystemExit and the other BaseException-only kinds, which must propagate, and
// false for the host's own exception (host_exception), which must propagate too. An error raised from
// the host's exception (the lint engine wraps what a check raises in an error of its own) is replaced
// by the host's exception, raised here, so that the host gets its own.
bool is_ordinary_error(const py::error_already_set &e);

// Runs `body`; an ordinary error it raises (an unexpected node shape, a failing inference, a library
// call failing on it) gives `fallback` instead, so that it never stops the lint of a file: a
// detection step passes a null object for "no finding". KeyboardInterrupt and SystemExit pass.
template <typename F>
py::object or_else(F &&body, py::object fallback = py::none()) {
    try {
        return body();
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        return fallback;
    }
}

// Logs, at debug level on the rule modules' logger, the error that cost a checker hook one step.
void log_failed_hook_step(const py::error_already_set &e);

// Runs one step of a checker hook: an ordinary error (a node of a shape the rule does not expect, a
// failing lookup) means "no finding" for that step, logged at debug level; the lint of the file goes on.
// Without it the error would reach the lint engine, which stops checking the module and writes a crash
// report holding the whole file.
template <typename F>
void hook_step(F &&body) {
    try {
        body();
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        log_failed_hook_step(e);
    }
}

// The exc_info triple of a caught error, for logger.error(..., exc_info=...) from inside a C++
// catch block (logging's own exc_info=True finds no current exception there).
py::tuple exc_info(const py::error_already_set &e);

// owner.name = value, from the destructor of a scope that puts back what it replaced: an error on its way
// to the host is kept, and a failure to set the attribute is dropped, so nothing here throws.
void put_back_attribute(py::handle owner, py::handle name, py::handle value) noexcept;

// logging.getLogger(<module __name__>).
py::object module_logger(py::handle module);

// logger.error(message, exc_info=<the caught error>).
void log_exception(py::handle logger, const std::string &message, const py::error_already_set &e);

// "<error class name>: <message>" of a caught error, for a warning that says why something was
// passed over. A RecursionError or MemoryError says what it means for the code it met.
std::string describe(const py::error_already_set &e);

// Raises ValueError("Cannot fix <what>: <describe(e)>"), the caught error as its cause: for an
// entry function whose one text cannot be fixed (it nests too deeply, a fixer fails on it).
[[noreturn]] void raise_cannot_fix(const std::string &what, const py::error_already_set &e);

}  // namespace qm

namespace qm {

// Runs `body` with the warnings of `category` whose text starts with `message` (a regular expression;
// empty for any text) ignored, and the caller's warning filters restored afterwards, also on error.
// For library notices the package triggers on purpose, which would otherwise reach the host.
void without_warning(py::handle category, const char *message, const std::function<void()> &body);

}  // namespace qm
