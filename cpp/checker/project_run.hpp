// The project run's parts of the checker module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace checker {
namespace py = pybind11;

void init_meta_message(py::module_ &m);  // get_meta_messages
void init_html_linter(py::module_ &m);   // HtmlLinter
void init_project_run(py::module_ &m);
// A TypeError, FileNotFoundError or ValueError naming the argument of get_messages that is of the wrong
// kind, or names no project root (run_arguments.cpp).
void check_run_arguments(py::object project_root, py::object files, py::object config);   // get_messages, get_python_messages, get_html_messages, get_all_message_codes

}  // namespace checker
