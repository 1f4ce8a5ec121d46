// The parts of the urls rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace urls {
namespace py = pybind11;

void init_checker(py::module_ &m);  // Codes and the rule checker class

}  // namespace urls
