// C5000: an admin class (anything deriving from BaseModelAdmin, inlines included) declared in a
// module whose dotted name does not contain ".admin".
//
// The module name is a plain substring test, so shop.admin, shop.admin.inlines and
// shop.administration pass while a top-level module named just "admin" does not.
// The module test comes first: it reads the tree only, while the admin test computes the class's
// ancestry. A class of an unexpected shape gives no message; the lint of the file goes on.
#include "admin.hpp"

namespace admin {
namespace {
using namespace pybind11::literals;

using qm::truthy;

// True when the dotted module name (a text) holds ".admin" anywhere.
bool is_admin_module_name(py::handle name) {
    static PyObject *marker = qm::intern(".admin");
    int r = PyUnicode_Contains(name.ptr(), marker);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

void visit_module(py::object self, py::object node) { py::setattr(self, QM_NAME("module"), node); }

void leave_classdef(py::object self, py::object node) {
    qm::hook_step([&] {
        // The module the engine entered last; the class's own root when no module was entered.
        py::object module = qm::attr_or(self, QM_NAME("module"), py::none());
        if (module.is_none()) module = qm::attr(node, QM_NAME("root"))();
        py::object name = qm::attr(module, QM_NAME("name"));
        if (!PyUnicode_Check(name.ptr()) || is_admin_module_name(name)) return;
        if (!truthy(qm::peer::helpers::is_model_admin()(node))) return;
        qm::report(self, "C5000", node, py::dict("name"_a = qm::attr(node, QM_NAME("name"))));
    });
}

}  // namespace

Hooks placement_hooks() {
    return {
        qm::hook("visit_module", &visit_module),
        qm::hook("leave_classdef", &leave_classdef),
    };
}

}  // namespace admin
