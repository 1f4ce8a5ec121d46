// One source text linted in memory, as the snippet check and the in-memory fixer lint it.
#pragma once
#include <pybind11/pybind11.h>

namespace qm {
namespace py = pybind11;

// The records of `code` linted as the file `filepath` by a checker.CodeLinter (from
// checker.create_linter), with `settings_modpath` as the settings module the settings rules judge.
py::object lint_text(py::handle code, py::handle filepath, py::handle settings_modpath);

}  // namespace qm
