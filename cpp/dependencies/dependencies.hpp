// The parts of the dependencies module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include <functional>

namespace dependencies {
namespace py = pybind11;

void init_resolution(py::module_ &m);     // resolve_django_version and the dependency-file readers
void init_settings(py::module_ &m);       // get_default_django_settings, module_to_dict
void init_project_test(py::module_ &m);   // is_django_repository, is_django_node

// The text of the requirement file `path` decoded as pip decodes it (includes.cpp).
py::str requirement_file_text(py::object path);

// The answer of one requirement file (its path, and its name in an answer), or None.
using RequirementFileSearch = std::function<py::object(py::object path, py::object label)>;

// The first answer of `search_file` for the requirement file `path` of the project root `root` and,
// depth first in file order, for the files its include lines name (includes.cpp). Each included file
// is named relative to the root.
py::object search_requirement_files(py::object root, py::object path, const RequirementFileSearch &search_file);

}  // namespace dependencies
