// The parts of the urls rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace urls {
namespace py = pybind11;

using qm::truthy;

using qm::text_equals;

using qm::found;

using qm::report;

// Detectors (detectors.cpp).
bool is_urls_module(py::handle module_node);
py::object is_misusing_reverse_lazy(py::handle call_node);
// A call through the bare name `name` (`name(...)`).
bool calls_bare_name(py::handle call, const char *name);
// Whether a module of the current call's project calls a function named `name` while it is imported,
// or, for a class, makes an instance of it or of a class deriving from it then (import_calls.cpp).
// False outside a call that knows its project.
bool project_calls_at_import(py::handle name, bool is_class);

using qm::or_else;

void init_detectors(py::module_ &m);  // is_urls_module, is_misusing_reverse_lazy
void init_fixers(py::module_ &m);     // transform_reverse_lazy_to_reverse, ensure_import
void init_checker(py::module_ &m);    // Codes and Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace urls
