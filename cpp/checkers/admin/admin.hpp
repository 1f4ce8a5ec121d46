// The parts of the admin rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace admin {
namespace py = pybind11;

void init_checker(py::module_ &m);  // Codes and the rule checker class

}  // namespace admin
