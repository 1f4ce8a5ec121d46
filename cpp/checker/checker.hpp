// The parts of the lint driver, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include <functional>
#include <string>

namespace checker {
namespace py = pybind11;

void init_registration(py::module_ &m);  // Progress, the rule checker lists, logger, message_id_symbol_store
void init_progress_display(py::module_ &m); // DisplayStream
void init_linter(py::module_ &m);        // FileItem, ignore_old_style_string_formatting, Linter
void init_code_linter(py::module_ &m);   // CodeLinter, check_names
void init_snippet_check(py::module_ &m); // check_code
void init_reporter(py::module_ &m);      // Reporter
void init_create_linter(py::module_ &m); // create_linter

// A ready linter of `linter_class` (the driver's reporter and options, every rule checker), linting in
// `jobs` worker processes (0 or 1: in this process).
py::object create_linter(py::object linter_class, py::object jobs);
void init_exit_release(py::module_ &m);  // the exit hook that leaves astroid's cached trees to the system

// "the lint engine refuses the value <value> of the option <name> (<detail>)": the text of a ValueError
// for an option value the engine's parser refuses (the Linter's set_option raises it).
std::string refused_option_text(py::handle name, py::handle value, const std::string &detail);

// The driver module itself, for names looked up when a function runs (after loading has finished).
py::module_ this_module();

// A progress display (the module's `Progress`) for a lint, not yet entered, writing to the host's standard
// error (standard output belongs to the host, which often prints its own results there) until a write
// fails. Without the console package the stand-in display takes no console.
py::object new_progress_display();

// Linter members that report a module the engine cannot check as a record, without writing the
// module's source anywhere (see unchecked_modules.cpp).
void add_unchecked_module_members(py::dict &ns);

// The engine's per-module step without tokenising modules that hold no suppression comment (see
// module_check.cpp).
void add_module_check_members(py::dict &ns);

// The package bases of the files as the engine finds them (a directory of `source_roots` that holds the
// file, else the nearest directory above it without __init__.py), each once, deepest first.
py::list package_bases(py::object files, py::object source_roots);

// Runs `body` with what the context manager `scope` gives on entering it, as a `with` statement does.
void within(py::object scope, const std::function<void(py::object)> &body);

// The engine's check of the files (see engine_run.cpp), in this process or, for `jobs` above 1, in
// worker processes. The files are named with their package bases leading the module search path
// deepest first, so that every file is named from its own package base under any hash seed; they are
// checked with the project's module search roots in front of those bases.
void check_in_search_roots(py::object self, py::object files_or_modules);

// The project's module search roots (qm::project_search_roots of the linter's project root), worked
// out once per linter and carried to its workers; None for a linter without a project root.
py::object linter_search_roots(py::handle self);

// How a parallel run is shared out (see parallel_run.cpp): the worker processes for a run of
// `file_count` Python files when the host asks for `jobs` (at most `jobs`, one per FILES_PER_WORKER
// files, 1 meaning this process); and the engine's parallel check of the named files (`fileitems`),
// within `search_roots` (the workers put them in front of their search path in the same order), after
// the trees of the requested project modules that other requested files import are built once for
// all workers.
py::object workers_for(py::object jobs, size_t file_count);
void check_in_parallel(py::object self, py::list fileitems, py::list search_roots);
void init_parallel_run(py::module_ &m);  // FILES_PER_WORKER

}  // namespace checker
