// A walk over a directory tree that keeps no stack of its own calls: a project nested a thousand
// directories deep (a generated tree, a dependency cache) costs time in proportion to its size, and
// never the interpreter's recursion limit, as the standard library's walks did before Python 3.12.
#pragma once
#include <pybind11/pybind11.h>

#include <vector>

namespace qm {
namespace py = pybind11;

// Each directory comes before the directories inside it, and these in the order the caller enters
// them, before the directories entered earlier (the order of a recursive walk). A listing is read
// whole and closed before the directory is handed out, so the walk holds no open directory however
// deep it goes. A directory that cannot be listed (removed since it was met, no permission, no
// directory at all) is passed over.
class DirectoryWalk {
  public:
    // The walk starts at `top` (a path as text).
    explicit DirectoryWalk(py::object top);

    // The next directory (its path: `top` joined with the names on the way) and its entries
    // (os.DirEntry objects, in listing order); false at the end.
    bool next(py::object &directory, py::list &entries);

    // Enters `subdirectory` (a path) right after the directory `next` gave last; several come in the
    // order they are entered. Linked directories are the caller's to leave out.
    void enter(py::object subdirectory);

  private:
    std::vector<py::object> pending_;  // the next directory to list last
    std::vector<py::object> entered_;  // entered since `next` last gave a directory
};

// Whether a directory entry is a directory, following a symbolic link (os.walk's test); false when
// that cannot be told (a link whose target vanished, no permission).
bool entry_is_directory(py::handle entry);

// Whether a directory entry is itself a directory, not a link to one: the directories a walk enters.
bool entry_is_real_directory(py::handle entry);

}  // namespace qm
