// The syntax trees astroid keeps for the life of the process, held to the files as they are.
//
// A host lints a project, edits files (or has them fixed), and lints again in the same process.
// astroid answers every later import of a module from the tree it built first, so without this a
// later call would report on the old text. Each entry function of the package that builds or reads
// trees therefore runs inside a CurrentTrees scope.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/module_local_assignments.hpp"
#include "qm/nonblocking_opens.hpp"
#include "qm/module_resolution.hpp"
#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// One call of the host, which holds the process's call lock (qm/serial_calls.hpp) while it is open. A
// scope opened while another is open (an entry function calling another) adds nothing.
//
// Opening drops every kept tree that may no longer stand for its file: the file's size, modification
// time or identity changed since the tree was built, or it is gone; its file was modified shortly
// before or during the call that built the tree (timestamps cannot tell a later edit of the same size
// within their resolution, so such a file is read again); or the tree was built from a text in
// memory rather than from the file. With them goes everything astroid, pylint and the package
// inferred while they were kept (see drop_trees). A module whose import failed before and that is
// found now (added since) takes with it what was inferred through the failure, and the kept trees of
// the project that star import it (they hold the names of their star imports as built). So does a
// tree whose module name no longer leads to its file along the module search path as the call has it
// (qm/module_resolution.hpp): a tree of another checkout of the project, or of a module a file added
// since now shadows. Unchanged trees stay, Django's and the standard library's among them, so a second
// call over unchanged files builds and infers little again.
//
// While open, a module that the module search path reaches through the project but whose file lies
// outside the project root (a symbolic link out of it) is not found (ModulesInsideProject).
//
// While open, a module's attribute assignments are kept within the module (ModuleLocalAssignments),
// so a changed module leaves nothing of its old text in the trees of the others, and astroid opens
// the files it reads only as the package does (NonBlockingOpens): a module file replaced by a named
// pipe during the call is a module that cannot be read, not a call that waits for ever.
//
// Closing records the state of the file of every tree built during the call. An exception of the host
// (qm::host_exception) that stops it goes on to the host when no other error is on its way: only a
// local variable may be a CurrentTrees.
class CurrentTrees {
  public:
    CurrentTrees();
    ~CurrentTrees() noexcept(false);
    CurrentTrees(const CurrentTrees &) = delete;
    CurrentTrees &operator=(const CurrentTrees &) = delete;

  private:
    SerialisedCall serialised_;  // first made, last gone: the whole scope is the calling thread's
    bool opened_ = false;
    std::optional<UndoneInForkedChild> undone_;
    std::optional<ModulesInsideProject> modules_;
    std::optional<ModuleLocalAssignments> assignments_;
    std::optional<NonBlockingOpens> opens_;
};

// Notes that a tree no cache keeps was built (a fix's own, see helpers' build_atok): when the open call
// closes (or the next one, outside any), what astroid and pylint remember about the nodes of such trees
// is forgotten, so that the trees go with the call.
void note_own_tree();

// Drops the kept trees of the modules named in `names` (a list of module names) from astroid's
// cache, the module look-ups that led to their files or failed, and what was inferred while they
// were kept: astroid's and pylint's inference caches, and the answers the kept trees of the project
// hold about their own definitions.
void drop_trees(py::handle names);

// While a call is open, drops the kept trees whose module names no longer lead to their files along the
// module search path (and the trees of the project that star import one of them), as the call did when
// it opened: for a scope that changes the search path inside a call. Outside any call it does nothing:
// the next call's opening does it.
void drop_trees_resolving_elsewhere();

}  // namespace qm
