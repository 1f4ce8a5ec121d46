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

// The stretches of a requirements file from which dparse can read a Django requirement, in file order, one
// at a time (requirement_lines.cpp): the lines that line continuations join (every line but the last
// holds a backslash, as dparse reads a continued line) whose text holds the name "django" in any case,
// blanks and backslashes left out. dparse reads such a stretch alone as it reads it in the file, since a
// continued line never runs on into the next stretch. A stretch of more than 1,000 lines is passed over
// with a warning, and so is the rest of the file after its first 1,000 stretches.
class DjangoStretches {
  public:
    DjangoStretches(py::str content, py::object path);
    // The next stretch, its lines joined by "\n", or null when there is none.
    py::object next();

  private:
    py::list lines_;  // as dparse splits them
    py::object path_;
    Py_ssize_t count_, at_ = 0, kept_ = 0;
    bool full_ = false;
};

}  // namespace dependencies
