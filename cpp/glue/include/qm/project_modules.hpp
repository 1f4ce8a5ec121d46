// The analysed project's own modules: the name of a project file as a module, and the project root
// as a module search root while one call of the host runs.
#pragma once
#include <pybind11/pybind11.h>

namespace qm {
namespace py = pybind11;

// The dotted module name of the Python file `path` (absolute, or relative to the working directory)
// of the project at `project_root`, as the lint of the project names it: along the interpreter's
// module search roots, else from its path below the project root (folders read as packages, a
// package's __init__ named by the package).
py::object module_name_in_project(py::handle project_root, py::handle path);

// meta.get_settings_modpath(project_root) for the fixers, or None when the project's manage.py
// cannot be read or parsed (it does not decode, nests too deeply, is no regular file): a warning on
// `logger` names the file and why, and the fixes then know no settings module. One odd manage.py
// must not cost every fix of the project.
py::object settings_modpath_for_fixes(py::handle project_root, py::handle logger);

// While it lives, the project root is a module search root (first on sys.path) unless it is one
// already, so that the project's imports of its own modules resolve for inference and its files
// are named from the root. The entry it added is taken out again when it ends, on every path; the
// host's sys.path is otherwise left as it is.
class ProjectSearchRoot {
  public:
    explicit ProjectSearchRoot(py::handle project_root);
    ~ProjectSearchRoot();
    ProjectSearchRoot(const ProjectSearchRoot &) = delete;
    ProjectSearchRoot &operator=(const ProjectSearchRoot &) = delete;

  private:
    py::object added_;  // the entry put on sys.path, or null
};

}  // namespace qm
