// Lazy sequences handed out by the searches: a Python iterator driven by a C++ step function.
#include "meta.hpp"

#include <memory>
#include <utility>

namespace meta {
namespace {

class LazySequence {
  public:
    explicit LazySequence(std::function<py::object()> step) : step_(std::move(step)) {}

    py::object next() {
        if (!step_) throw py::stop_iteration();
        py::object item;
        try {
            item = step_();
        } catch (...) {
            // Like a generator that raised: finished, and its state released at once.
            step_ = nullptr;
            throw;
        }
        if (!item) {
            step_ = nullptr;
            throw py::stop_iteration();
        }
        return item;
    }

  private:
    std::function<py::object()> step_;
};

}  // namespace

py::object make_lazy(std::function<py::object()> step) {
    return py::cast(LazySequence(std::move(step)));
}

void init_lazy(py::module_ &m) {
    // Registered for this module only and kept out of its namespace (callers see an iterator); the
    // type is kept alive deliberately, since pybind11 forgets a registered type when it is freed.
    py::class_<LazySequence> cls(m, "lazy_sequence", py::module_local());
    cls.def("__iter__", [](py::object self) { return self; }).def("__next__", &LazySequence::next);
    cls.inc_ref();
    py::delattr(m, "lazy_sequence");
}

}  // namespace meta
