// Module names as the current call of the host resolves them.
//
// astroid keeps every syntax tree it builds, and every look-up of a module name, for the life of the
// process under the module name alone, and answers a later import of that name from them without
// looking again. A host that analyses several checkouts of one project in one process (side by side
// below a folder on the module search path, or one inside another) would have one checkout's
// `shop.models` answer for the other's. So a call keeps a tree, and a look-up, only where the module
// search path as it is for the call leads from the module name to that file (see CurrentTrees).
//
// Paths stay Python texts throughout (the file-system encoding with surrogate escapes), so that a file
// name that is not UTF-8 compares as the interpreter compares it.
#pragma once
#include <pybind11/pybind11.h>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// The directories of the standard library and the installed packages, each ending with a path
// separator: their modules never import the analysed project's.
py::list library_directories();

// Whether `file` lies in one of `directories` (library_directories()); anything that is no text (a
// tree built by the library itself, from no file) counts as lying there.
bool lies_in_library(py::handle file, py::handle directories);

// Forgets astroid's remembered look-ups that the module search path as it is now may answer otherwise,
// and gives the names of the kept trees (other than those in `passed_over`, a collection of names)
// whose module names no longer lead to their files along it. A module of the standard library or an
// installed package is looked up again only when a directory of the search path outside them holds a
// module or package of the same top-level name, which would come first; the others are looked up
// again every call, so that a module added, removed or shadowed since is seen.
py::list trees_resolving_elsewhere(py::handle passed_over);

// The file of the module `modname` along the module search path (astroid's modutils.file_from_modpath),
// for a look-up of the package's own: an ImportError when there is none, and when the module, or a
// package on the way to it, is reached through the current call's project (its root, or a search
// path entry inside it) and yet lies outside the root once symbolic links are resolved. A warning on
// the meta logger says that such a module is not read, once per module and call. No file of it is read.
// The project is the root of the call (qm/project_files.hpp), or the working directory for a call that
// takes none. Installed libraries, reached through their own directories, are never outside.
py::object module_file_inside_project(py::handle modname);

// While it lives, astroid finds no module that leads out of the project as module_file_inside_project
// tells it: its imports take such a module as missing, and read no file of it. The outermost scope of a call (CurrentTrees) holds one; the
// library's own look-up is put back when it ends, on every path.
class ModulesInsideProject {
  public:
    ModulesInsideProject();
    ~ModulesInsideProject();
    ModulesInsideProject(const ModulesInsideProject &) = delete;
    ModulesInsideProject &operator=(const ModulesInsideProject &) = delete;

  private:
    py::object manager_module_;  // astroid.manager, whose module-level look-up is replaced
    py::object saved_;           // that look-up as it was
    UndoneInForkedChild undone_;  // a child forked meanwhile gets it back
};

}  // namespace qm
