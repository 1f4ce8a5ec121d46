// The parts of the templates rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace templates {
namespace py = pybind11;

void init_checker(py::module_ &m);  // Codes, BaseTemplateChecker and the template checker class

}  // namespace templates
