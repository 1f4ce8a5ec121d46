// One call of the package at a time in a process, whatever thread of the host makes it.
//
// The entry functions change process-wide state for the length of a call and put it back afterwards:
// the module search path, astroid's builder hook and inference budget, its kept trees and caches, the
// package's record of the current call. Two calls at once from threads of one host would see each
// other's changes and undo them (records lost, the project root left on sys.path, astroid's hook left
// replaced). So every scope an entry function opens for its call (ProjectScope, CurrentTrees) holds the
// process's call lock while it lives, and calls from several threads run one after the other.
//
// The lock is a re-entrant lock of the threading library kept on the package's state module: one
// object for the process, which every extension module reaches (each links its own copy of this
// glue, so a C++ static would be one lock per module). An entry function that calls another, or a
// scope opened inside another, takes it again in the same thread. A thread waits for it with the
// interpreter lock released, so the thread that holds it runs on. A parallel run forks its workers
// from the thread that holds it: a worker is a copy of that thread, to which the lock belongs already.
//
// A host may fork too, from another thread, while a call runs (a pool of worker processes started
// while one of its threads lints). The child has only the thread that forked: the call's thread, the
// lock it holds and what its scopes would put back on their way out stay behind. So every scope that
// changes process-wide state for a call registers how to put it back while it lives (an
// UndoneInForkedChild, made before the change), and in a child whose thread does not hold the lock,
// what the scopes of the other threads registered is undone, latest first, and the child gets a lock
// of its own: its calls answer as in a fresh process. In a worker of the package's parallel run, whose
// thread holds the lock, the call goes on and nothing is undone.
//
// The outermost scope of a call also takes the call's garbage with it when it ends (CallGarbage), and has
// astroid parse the texts of its trees with room for their nesting (RoomyTreeParses).
#pragma once
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <optional>

#include "qm/call_garbage.hpp"

namespace qm {
namespace py = pybind11;

class RoomyTreeParses;  // qm/roomy_parse.hpp

// While it lives, the calling thread holds the process's call lock (waiting for it first).
class SerialisedCall {
  public:
    SerialisedCall();
    ~SerialisedCall();
    SerialisedCall(const SerialisedCall &) = delete;
    SerialisedCall &operator=(const SerialisedCall &) = delete;

  private:
    py::object lock_;
    bool outermost_ = false;              // the calling thread did not hold the lock already
    bool import_lock_was_free_ = false;   // the outermost scope, and no thread held the import lock
    std::optional<CallGarbage> garbage_;  // opened with the lock held, closed before it is released
    std::unique_ptr<RoomyTreeParses> parses_;  // the outermost scope's
};

// While it lives, how to put back one change of process-wide state that the calling thread makes for a
// call, should the process fork from another thread meanwhile (see above). Made before the change,
// so that a fork at any moment finds it; the undoing must hold whether or not the change was made.
class UndoneInForkedChild {
  public:
    // `undo(*args)` puts the change back.
    UndoneInForkedChild(py::handle undo, py::tuple args);
    explicit UndoneInForkedChild(std::function<void()> undo);
    // `owner.name` gets back the value it has now (loses the attribute when it has none): for an
    // attribute the scope is about to replace. Cheap enough for a scope made at every step of a lint.
    UndoneInForkedChild(py::handle owner, py::handle name);
    UndoneInForkedChild(UndoneInForkedChild &&other) noexcept;
    ~UndoneInForkedChild();
    UndoneInForkedChild(const UndoneInForkedChild &) = delete;
    UndoneInForkedChild &operator=(const UndoneInForkedChild &) = delete;
    UndoneInForkedChild &operator=(UndoneInForkedChild &&) = delete;

  private:
    PyObject *entry_ = nullptr;  // (thread id, undo, args) in the process's list, or null once moved
};

}  // namespace qm
