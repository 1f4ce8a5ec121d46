// The analysed project's own modules: where their imports are looked up (the project's module search
// roots), the name of a project file as a module, and those roots as module search roots while one
// call of the host runs.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/host_imports.hpp"
#include "qm/project_files.hpp"

namespace qm {
namespace py = pybind11;

// The directories a Django project's own imports resolve from, resolved, each once, in this order: the
// project root, the directory of its manage.py when that lies below the root (`src/manage.py`,
// `sandbox/manage.py`: Django runs with it first on the search path), and `src/` when the root holds
// such a directory that is no package itself (the `src/` layout). Every entry function that takes a
// project root uses these, so the lint, the suggestions and the fixes resolve the same modules.
py::list project_search_roots(py::handle project_root);

// The dotted module name of the Python file `path` (absolute, or relative to the working directory), as
// the lint engine names a file it checks: below its package base, the nearest directory above it that
// holds no __init__.py (a package's __init__ named by the package). So `src/shop/models.py` is
// `shop.models` whether or not `src/` is a module search root.
py::object module_name_in_project(py::handle path);

// The settings modules the project run judges (meta.get_settings_files), for the fixers; an empty list
// when the project's manage.py or configuration cannot be read or parsed (it does not decode, nests too
// deeply, is no regular file): a warning on `logger` names the file and why, and the fixes then know no
// settings module. One odd manage.py must not cost every fix of the project.
py::list settings_modules_for_fixes(py::handle project_root, py::handle logger);

// While it lives, the project's module search roots are module search roots (at the front of
// sys.path, in their order) unless they are already, so that the project's imports of its own modules
// resolve for inference. The entries it added are taken out again when it ends, on every path; the
// host's sys.path is otherwise left as it is. Meanwhile the host's own imports resolve past the entries
// it added (ImportsPastProjectRoots).
// The root is the project of the call (ProjectScope) while it lives.
class ProjectSearchRoot {
  public:
    // `search_roots`: what project_search_roots gave for the root earlier (a call that makes one per
    // file), or null to find them now.
    explicit ProjectSearchRoot(py::handle project_root, py::object search_roots = py::object());
    ~ProjectSearchRoot();
    ProjectSearchRoot(const ProjectSearchRoot &) = delete;
    ProjectSearchRoot &operator=(const ProjectSearchRoot &) = delete;

  private:
    ProjectScope scope_;
    py::list added_;  // the entries put on sys.path
    UndoneInForkedChild undone_;
    std::optional<ImportsPastProjectRoots> host_imports_;
};

}  // namespace qm
