// The parts of the QuerySet rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace retrieval {
namespace py = pybind11;

// Detectors: each answers a truth value (none when a shape test fails) and never raises for an
// unexpected node shape or a failing inference.
py::object is_queryset(py::handle node);
py::object is_queryset_count(py::handle node);
py::object is_queryset_length(py::handle node);
py::object is_indirect_fk_lookup(py::handle node);
py::object is_compare_exists(py::handle ops);
py::object is_compare_not_exists(py::handle ops);
py::object is_inefficient_queryset_exists(py::handle node);
py::object is_queryset_length_exists(py::handle node);
// A `not` operation: the only unary operator that tests a value's truth.
bool is_negation(py::handle node);

using qm::found;

using qm::report;

void init_detectors(py::module_ &m);  // is_* functions
void init_fixers(py::module_ &m);     // transform_* functions
void init_checker(py::module_ &m);    // Codes and Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace retrieval
