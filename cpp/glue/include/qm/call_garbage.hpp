// What a call of the host leaves behind goes with the call, not with the collector's next pass over
// the whole process.
//
// Once a call returns, most of what it made is garbage: the lint engine's linter with its option
// parser, message store and checkers, the trees a fix parsed, the exceptions inference raised. Much
// of it forms reference cycles, which only the interpreter's cyclic collector frees. Left to the
// collector's defaults, whatever a collection of the middle generation finds alive during the call
// (the linter, made first, nearly always) moves to the oldest generation, which is collected only
// once it has grown by a quarter: a host calling the package thousands of times carries that quarter
// of all its objects as garbage, and its memory grows by it (some 8 MB over a few thousand snippet
// checks once Django's trees are kept).
//
// So for the length of the host's call the middle generation is left uncollected, and when the call ends
// the young generations are collected (and the oldest too, when a call that had the middle one collected, a
// project run, grew it by a quarter since its last full collection: the collector would do it at its next
// chance, in the host's next call): the call's garbage is freed there, by a collection of the objects made
// since the call began (a fraction of a millisecond for a snippet's check), and what lives on (the trees
// kept for later calls, the records handed back) moves to the oldest generation as before. A host that
// switched the collector off keeps it off, and nothing is collected then.
#pragma once
#include <pybind11/pybind11.h>

#include <memory>

namespace qm {
namespace py = pybind11;

class UndoneInForkedChild;  // qm/serial_calls.hpp, which holds a CallGarbage

// While it lives, the cyclic collector's middle-generation threshold is raised (the other thresholds
// stay as they are); afterwards the host's thresholds come back, also on error, and the young
// generations are collected. Every scope of a call opens one (SerialisedCall): one opened inside
// another changes nothing, and the outermost collects when the host's call ends.
class CallGarbage {
  public:
    CallGarbage();
    ~CallGarbage();
    CallGarbage(const CallGarbage &) = delete;
    CallGarbage &operator=(const CallGarbage &) = delete;

  private:
    py::object saved_;  // the host's thresholds, or null when the collector was left alone
    long middle_collections_ = 0, full_collections_ = 0;  // made in the process when the call began
    std::unique_ptr<UndoneInForkedChild> undone_thresholds_, undone_kept_;  // put back in a child forked meanwhile
};

// The collector's thresholds as the host has them: those it had when the open call began, the current
// ones outside a call. The engine's check of a project run collects the middle generation as the host
// does: it builds most of what a run keeps, which is cheaper to collect in stretches than all at once
// when the call ends, and the run's linter is a small part of the garbage of such a call.
py::tuple host_collector_thresholds();

}  // namespace qm
