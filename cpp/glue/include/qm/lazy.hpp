// Lazy sequences: a Python iterator driven by a C++ step function.
#pragma once
#include <pybind11/pybind11.h>

#include <functional>

namespace qm {
namespace py = pybind11;

// Register the iterator type for the calling extension module under `name` (kept out of the module's
// namespace; callers only ever see an iterator). Call it once from the module's init before make_lazy.
void register_lazy_type(py::module_ &module, const char *name);

// An iterator that calls `step` for each item: a null object from the step ends it, and an error ends
// it too (like a generator that raised), releasing the step's state at once.
py::object make_lazy(std::function<py::object()> step);

}  // namespace qm
