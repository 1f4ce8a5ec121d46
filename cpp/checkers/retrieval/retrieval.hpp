// The parts of the QuerySet rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace retrieval {
namespace py = pybind11;

// Message table shared by `Codes` and the checker.
py::dict messages();

void init_codes(py::module_ &m);     // Codes
void init_detectors(py::module_ &m);  // is_* functions
void init_fixers(py::module_ &m);     // transform_* functions
void init_checker(py::module_ &m);    // Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace retrieval
