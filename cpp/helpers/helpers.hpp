// The parts of the helpers module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace helpers {
namespace py = pybind11;

void init_support(py::module_ &m);  // context_string, NodeTransformVisitor and small utilities

}  // namespace helpers
