// The parts of the fixer module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace transformer {
namespace py = pybind11;

// The package and rule modules the fixers work with, loaded in their order.
void load_dependencies();

void init_code(py::module_ &m);   // TransformResult, transform_code
void init_files(py::module_ &m);  // transform_files, _fixed_files_and_sources, trasform_files_in_place

}  // namespace transformer
