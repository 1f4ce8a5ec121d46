#include "shims.hpp"

namespace py = pybind11;

PYBIND11_MODULE(shims, m) {
    m.doc() = "Inference shims: teach astroid about Django model managers, QuerySet chains and settings files.";
    // What the shims work with; a missing one fails the load with its import error.
    py::module_::import("os");
    py::module_ astroid = py::module_::import("astroid");
    py::module_::import("pylint.checkers.utils").attr("safe_infer");
    qm::peer::helpers::module();

    shims::init_orm(m);
    shims::init_settings(m);

    // Every tree astroid's own manager builds from now on carries the model shims.
    m.attr("register_transforms")(astroid.attr("MANAGER"));
}
