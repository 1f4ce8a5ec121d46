// The parts of the migrations rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace migrations {
namespace py = pybind11;

void init_checker(py::module_ &m);  // Codes and the rule checker class

}  // namespace migrations
