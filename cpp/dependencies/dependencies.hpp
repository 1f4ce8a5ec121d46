// The parts of the dependencies module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace dependencies {
namespace py = pybind11;

void init_resolution(py::module_ &m);     // resolve_django_version and the dependency-file readers
void init_settings(py::module_ &m);       // get_default_django_settings, module_to_dict
void init_project_test(py::module_ &m);   // is_django_repository, is_django_node

}  // namespace dependencies
