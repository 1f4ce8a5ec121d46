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

using qm::or_no_finding;

void init_codes(py::module_ &m);      // Codes
void init_detectors(py::module_ &m);  // is_urls_module, is_misusing_reverse_lazy
void init_fixers(py::module_ &m);     // transform_reverse_lazy_to_reverse, ensure_import
void init_checker(py::module_ &m);    // Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace urls
