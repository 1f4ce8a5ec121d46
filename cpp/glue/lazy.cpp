#include "qm/lazy.hpp"

#include <utility>

namespace qm {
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

void register_lazy_type(py::module_ &module, const char *name) {
    // Registered for the calling extension module only (each module links its own copy of the glue);
    // the type is kept alive deliberately, since pybind11 forgets a registered type when it is freed.
    py::class_<LazySequence> cls(module, name, py::module_local());
    cls.def("__iter__", [](py::object self) { return self; }).def("__next__", &LazySequence::next);
    cls.inc_ref();
    py::delattr(module, name);
}

py::object make_lazy(std::function<py::object()> step) { return py::cast(LazySequence(std::move(step))); }

}  // namespace qm
