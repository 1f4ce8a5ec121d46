// The parts of the migrations rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace migrations {
namespace py = pybind11;

// A `RunPython` call through an attribute (`<anything>.RunPython(...)`) with at most one positional
// argument: the call shape the reverse-code rule looks at. Tests no module and infers nothing.
bool looks_like_run_python(py::handle node);

// The reverse-code test of a call already known to look like `RunPython`: true when no
// `reverse_code` keyword is given.
bool lacks_reverse_keyword(py::handle call);

// helpers.is_migration_file, with any error counted as "no".
bool in_migration_file(py::handle node);

// Whether the node stands in code that runs as a data migration step: in a function or lambda (or
// nested in one) that a `RunPython` step of its module runs, that takes (apps, schema_editor), or
// that such code calls by name. Helper functions kept beside the migrations run otherwise.
bool in_migration_code(py::handle node);

// The detector: none when the rule does not apply, else whether the reverse code is missing.
py::object is_missing_reverse(py::handle node);

using qm::truthy;

using qm::text_equals;

using qm::or_else;

using qm::report;

void init_detectors(py::module_ &m);  // is_missing_reverse
void init_fixers(py::module_ &m);     // add_reverse_code
void init_checker(py::module_ &m);    // Codes and Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace migrations
