// The parts of the lint driver, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace checker {
namespace py = pybind11;

void init_registration(py::module_ &m);  // Progress, the rule checker lists, logger, message_id_symbol_store
void init_linter(py::module_ &m);        // FileItem, ignore_old_style_string_formatting, Linter
void init_code_linter(py::module_ &m);   // CodeLinter, check_names
void init_snippet_check(py::module_ &m); // check_code
void init_reporter(py::module_ &m);      // Reporter
void init_create_linter(py::module_ &m); // create_linter
void init_exit_release(py::module_ &m);  // the exit hook that leaves astroid's cached trees to the system

// The driver module itself, for names looked up when a function runs (after loading has finished).
py::module_ this_module();

// Linter members that report a module the engine cannot check as a record, without writing the
// module's source anywhere (see unchecked_modules.cpp).
void add_unchecked_module_members(py::dict &ns);

// The engine's per-module step without tokenising modules that hold no suppression comment (see
// module_check.cpp).
void add_module_check_members(py::dict &ns);

}  // namespace checker
