// The project the current call of the host works on, for the questions a rule asks about the whole
// project rather than about the module it checks (where in the project a class is instantiated, say).
//
// The entry functions that take a project root open a scope for the length of the call (through
// ProjectSearchRoot); a project run opens an inner one that also names the Python files it checks.
// The record of the scope lives on the package's state module, so the lint engine's worker
// processes, which fork while the run's scope is open, see the same project.
#pragma once
#include <pybind11/pybind11.h>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// While it lives, the project at `project_root` is the one the current call works on, and `files`
// (the Python files of a project run, named as the host names them: relative to the working
// directory or absolute) belong to it beside the files below the root. An inner scope stands in for
// the outer one until it ends; the outer one comes back afterwards, also on error. The scope holds the
// process's call lock (qm/serial_calls.hpp) while it lives.
class ProjectScope {
  public:
    explicit ProjectScope(py::handle project_root, py::handle files = py::none());
    ~ProjectScope();
    ProjectScope(const ProjectScope &) = delete;
    ProjectScope &operator=(const ProjectScope &) = delete;

  private:
    SerialisedCall serialised_;  // first made, last gone: the whole scope is the calling thread's
    UndoneInForkedChild undone_;
    PyObject *saved_ = nullptr;  // the outer scope's record (None when there is none)
};

// The real path of the current call's project root; None outside any scope.
py::object project_root_of_call();

// The real paths of the current project's Python files, sorted: every `.py` file below the root,
// outside hidden directories, `__pycache__`, `node_modules` and virtual environments (a directory
// holding `pyvenv.cfg`), and the files the scope names that lie inside the root. Listed once per
// scope (a long-running host that edits files opens a new scope with its next call). None outside
// any scope.
py::object project_python_files();

// The Django series the dependency files of the current call's project ask for (the `version` of
// dependencies.resolve_django_version), worked out once per scope; None outside any scope, or when
// they name no supported series.
py::object project_django_series();

// The dict named `name` of the current scope (made on first use), for answers about the whole project
// that hold while the scope lives: a call's fixes, which open no run, read the project's files once
// rather than at every flagged line. None outside any scope.
py::object project_scope_store(const char *name);

// logger.warning(format, *args), unless the current call of the host (its outermost scope) has given
// that logger the same text already: a call that reads one file more than once (a project run resolves
// the project's Django version up to three times) says each thing about it once. Outside any scope
// every warning is given.
void warn_once_per_call(py::handle logger, py::handle format, py::tuple args);

// The same, once per `key` rather than per text: for a warning whose text may differ between readings of
// one file (the message of a RecursionError depends on where the recursion ran out).
void warn_once_per_call(py::handle logger, py::handle key, py::handle format, py::tuple args);

}  // namespace qm
