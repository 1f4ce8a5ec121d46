// The host's own imports while a call runs come from where they come from outside it, never from the
// analysed project.
//
// A call puts the project's module search roots on sys.path (ProjectSearchRoot), so that astroid's
// look-ups of the project's modules resolve. The interpreter's import system reads the same sys.path:
// a module that the host, or a library it uses, imports for the first time while a call runs (the
// logging module's mail handler imports smtplib when it first sends a record, and the package logs
// warnings mid-call) would be loaded from the project when the project has a module of that name, and
// the project's code would run in the host.
//
// So while the roots are search roots, a finder stands at the front of sys.meta_path. For a name
// looked up along entries that lie in the project (the roots, and directories below them that no
// entry of the host's own lies deeper than: the package bases the lint adds, a package of the project),
// it answers what the finders behind it answer along the other entries: the host gets its own module.
// A name that only the project has is answered with the project's ModuleSpec (its location is what
// astroid's look-ups read), but the finder is that ModuleSpec's loader and refuses to load it: importing it
// fails as it would outside the call, with ModuleNotFoundError, and no file of the project is run.
// Names looked up along the host's entries alone are left to the finders behind it.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// While it lives, the finder stands at the front of sys.meta_path for the project search roots
// `roots` (resolved directories, as ProjectSearchRoot put them on sys.path); the directories of the
// other sys.path entries when it is made are the host's. Afterwards the finder is taken out of
// sys.meta_path again (that one object, wherever it then stands), also on error. Nothing else of the
// import system changes: sys.path, sys.modules and the path importer cache are as they would be.
// Takes `item` (that very object, the first time it stands there) off the list sys.<name> (`path`,
// `meta_path`); nothing here throws.
void take_off_sys_list(const char *name, py::handle item);

class ImportsPastProjectRoots {
  public:
    explicit ImportsPastProjectRoots(const std::vector<py::object> &roots);
    ~ImportsPastProjectRoots();
    ImportsPastProjectRoots(const ImportsPastProjectRoots &) = delete;
    ImportsPastProjectRoots &operator=(const ImportsPastProjectRoots &) = delete;

  private:
    std::optional<UndoneInForkedChild> undone_;
    py::object finder_;  // the finder put on sys.meta_path, or null when there was none to put it on
};

}  // namespace qm
