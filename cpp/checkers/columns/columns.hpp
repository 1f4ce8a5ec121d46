// The parts of the model field rules module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace columns {
namespace py = pybind11;

// A CharField whose max_length is above this is better declared as a TextField.
constexpr long MAX_CHARFIELD_LENGTH = 512;

void init_detectors(py::module_ &m);  // the is_/has_ detectors
void init_fixers(py::module_ &m);     // the transform_ fixers
void init_checker(py::module_ &m);    // MAX_CHARFIELD_LENGTH, Codes and Checker
void init_visitor(py::module_ &m);    // build_transformer_visitor

}  // namespace columns
