#include "qm/call_garbage.hpp"

#include "qm/names.hpp"
#include "qm/run_cache.hpp"
#include "qm/serial_calls.hpp"

namespace qm {
namespace {

// Collections of the youngest generation between two of the middle one, while a call runs: more
// than any call makes.
constexpr long UNCOLLECTED = 1L << 30;

// The host's thresholds while a call is open, on the state module (shared by every extension module).
constexpr const char *HOST_THRESHOLDS = "_host_collector_thresholds";

// An error without its stack, and the errors it holds: those it was raised while handling or from,
// and those it keeps as attributes (astroid's import errors keep the import error they stand for).
void drop_stacks(py::handle error, int depth = 0) {
    if (!PyExceptionInstance_Check(error.ptr()) || depth > 8) return;
    if (PyException_SetTraceback(error.ptr(), Py_None) < 0) throw py::error_already_set();
    py::object held[] = {py::reinterpret_steal<py::object>(PyException_GetContext(error.ptr())),
                         py::reinterpret_steal<py::object>(PyException_GetCause(error.ptr()))};
    for (const py::object &other : held)
        if (other) drop_stacks(other, depth + 1);
    for (auto item : py::reinterpret_borrow<py::dict>(attr(error, QM_NAME("__dict__")))) drop_stacks(item.second, depth + 1);
}

// astroid keeps each failed module look-up as the error it raised, and raises that same error for
// every later look-up of the name. The error keeps the stack of its last raise, and with it all that
// the frames of that call held (its linter, the trees of its fixes) for as long as the look-up is
// kept. A later raise starts the stack afresh, so the stacks are dropped when the call ends.
void drop_stacks_of_failed_lookups() {
    py::object astroid = py::reinterpret_steal<py::object>(PyImport_GetModule(QM_NAME("astroid").ptr()));
    if (!astroid) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return;  // no look-up made yet
    }
    py::dict lookups = attr(attr(astroid, QM_NAME("MANAGER")), QM_NAME("_mod_file_cache"));
    for (auto item : lookups) drop_stacks(item.second);
}

// The number of collections of `generation` the collector has made in this process.
long collections_of(py::module_ &gc, int generation) {
    py::list stats = gc.attr("get_stats")();
    return py::cast<long>(py::dict(stats[generation])["collections"]);
}

// The objects the oldest generation held after the last full collection a call made (on the state
// module), or 0 before the first.
constexpr const char *OLD_AFTER_FULL = "_old_generation_after_full_collection";

// A call that made many long-lived objects (a project run: its trees and what was inferred from them)
// moves them to the oldest generation as it ends. The collector's own rule collects that generation
// once it has grown by a quarter since its last full collection, and then at the next collection of
// the middle generation, which would fall in the host's next call: a second project run over unchanged
// files would pay the first one's full collection. So a call that had the middle generation collected
// several times makes that full collection itself when the collector would make it at its next chance.
void collect_what_the_call_made_long_lived(py::module_ &gc, long middle_collections, long full_collections) {
    if (collections_of(gc, 2) != full_collections || collections_of(gc, 1) - middle_collections < 4) return;
    // The collector looks at the oldest generation at its next collection of the middle one only once it
    // has collected the middle one more often than the oldest's threshold since its last full collection.
    py::tuple counts = gc.attr("get_count")(), thresholds = gc.attr("get_threshold")();
    if (counts.size() < 3 || thresholds.size() < 3 || py::cast<long>(counts[2]) < py::cast<long>(thresholds[2])) return;
    py::handle state = state_module();
    long before = py::cast<long>(attr_or(state, QM_NAME(OLD_AFTER_FULL), py::int_(0)));
    if (py::len(gc.attr("get_objects")(2)) * 4 <= before * 5) return;
    gc.attr("collect")(2);
    state.attr(QM_NAME(OLD_AFTER_FULL)) = py::int_(py::len(gc.attr("get_objects")(2)));
}

}  // namespace

CallGarbage::CallGarbage() {
    py::module_ gc = py::module_::import("gc");
    if (!truthy(gc.attr("isenabled")())) return;
    py::tuple thresholds = gc.attr("get_threshold")();
    // A first threshold of 0 switches collection off: the host's choice stands. A raised middle one
    // is the outer call's, which collects when it ends.
    if (thresholds.size() < 2 || thresholds[0].cast<long>() <= 0 || thresholds[1].cast<long>() == UNCOLLECTED) return;
    py::list raised(thresholds);
    raised[1] = py::int_(UNCOLLECTED);
    undone_thresholds_ = std::make_unique<UndoneInForkedChild>(gc.attr("set_threshold"), thresholds);
    undone_kept_ = std::make_unique<UndoneInForkedChild>(state_module(), QM_NAME(HOST_THRESHOLDS));
    gc.attr("set_threshold")(*raised);
    state_module().attr(QM_NAME(HOST_THRESHOLDS)) = thresholds;
    middle_collections_ = collections_of(gc, 1);
    full_collections_ = collections_of(gc, 2);
    saved_ = std::move(thresholds);
}

CallGarbage::~CallGarbage() {
    if (!saved_) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    try {
        drop_stacks_of_failed_lookups();
        state_module().attr(QM_NAME(HOST_THRESHOLDS)) = py::none();
        py::module_ gc = py::module_::import("gc");
        gc.attr("set_threshold")(*py::reinterpret_borrow<py::tuple>(saved_));
        gc.attr("collect")(1);
        collect_what_the_call_made_long_lived(gc, middle_collections_, full_collections_);
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable(__func__);  // a host's collector callback that failed, say
    }
    PyErr_Restore(type, value, trace);
}

py::tuple host_collector_thresholds() {
    py::object kept = attr_or(state_module(), QM_NAME(HOST_THRESHOLDS), py::none());
    if (PyTuple_Check(kept.ptr())) return py::reinterpret_borrow<py::tuple>(kept);
    return py::module_::import("gc").attr("get_threshold")();
}

}  // namespace qm
