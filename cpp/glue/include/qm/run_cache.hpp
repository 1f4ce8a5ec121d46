// Answers kept for the length of one lint run.
//
// Inference gives the same answer about a class every time it is asked within a run: the trees it
// reads do not change while the engine checks. The rule checkers ask about the same few classes for
// every field and every model (the method resolution order of Django's field and model classes above
// all), so while a run is open those answers are worked out once. Outside a run nothing is kept and
// every question goes to astroid as before. The store lives on the helpers module, so that every
// extension module of the package shares it.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// The module on which the package keeps the state of the current call (the run's store, the
// project scope): the helpers module, which every extension module of the package loads.
py::handle state_module();

// Opens the run's store for the life of the object, unless one is open already (the outer run
// keeps it); the store and everything in it is dropped when the opening object goes.
class RunCaches {
  public:
    RunCaches();
    ~RunCaches();
    RunCaches(const RunCaches &) = delete;
    RunCaches &operator=(const RunCaches &) = delete;

  private:
    std::optional<UndoneInForkedChild> undone_;
    bool opened_ = false;
};

// Sets the open run's store aside for the life of the object. Trees that are being built are not
// complete yet (their later statements are not transformed), so what is asked while a module is
// built is neither answered from the store nor kept in it.
class RunCachesPaused {
  public:
    RunCachesPaused();
    ~RunCachesPaused();
    RunCachesPaused(const RunCachesPaused &) = delete;
    RunCachesPaused &operator=(const RunCachesPaused &) = delete;

  private:
    std::optional<UndoneInForkedChild> undone_;
    PyObject *saved_ = nullptr;  // the store set aside, or null when no run was open
};

// The dict named `name` of the open run (made on first use), or None outside a run.
py::object run_cache(const char *name);

// value.mro() for a class definition or an instance of one: the classes it resolves to, first the
// class itself. Within a run it is computed once per class; a failing computation is not kept (it
// raises again, as astroid does, the next time it is asked).
py::object class_mro(py::handle value);

}  // namespace qm
