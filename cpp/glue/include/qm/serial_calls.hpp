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
// The outermost scope of a call also takes the call's garbage with it when it ends (CallGarbage).
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/call_garbage.hpp"

namespace qm {
namespace py = pybind11;

// While it lives, the calling thread holds the process's call lock (waiting for it first).
class SerialisedCall {
  public:
    SerialisedCall();
    ~SerialisedCall();
    SerialisedCall(const SerialisedCall &) = delete;
    SerialisedCall &operator=(const SerialisedCall &) = delete;

  private:
    py::object lock_;
    std::optional<CallGarbage> garbage_;  // opened with the lock held, closed before it is released
};

}  // namespace qm
