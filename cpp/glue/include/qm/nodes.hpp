// Questions about syntax tree nodes that several modules ask.
#pragma once
#include <pybind11/pybind11.h>

#include "qm/names.hpp"

// QM_NODE_CLASS("Call"): the syntax tree class astroid.nodes.Call, looked up once per call site.
#define QM_NODE_CLASS(name) QM_IMPORT("astroid.nodes", name)

namespace qm {
namespace py = pybind11;

// pylint's safe_infer(node): the node's one inferred value, or None.
inline py::object safe_infer(py::handle node) {
    return py::reinterpret_borrow<py::object>(QM_IMPORT("pylint.checkers.utils", "safe_infer"))(node);
}

// The module binds `name` at its top level (an assignment, an import, a definition).
inline bool binds(py::handle module_node, const char *name) {
    return attr(module_node, QM_NAME("locals")).contains(name);
}

// `from <module> import *`: a statement that imports every public name of a module.
inline bool is_star_import(py::handle statement) {
    if (!is_instance(statement, QM_NODE_CLASS("ImportFrom"))) return false;
    for (py::handle alias : attr(statement, QM_NAME("names")))
        if (text_equals(py::reinterpret_borrow<py::tuple>(alias)[0], "*")) return true;
    return false;
}

// The absolute name of the module a star import (is_star_import) imports from, its relative name
// (`from .base import *`) read against the module the statement stands in; None when that module's
// package has no such level.
inline py::object star_import_target(py::handle statement) {
    py::object module = attr(statement, QM_NAME("root"))();
    try {
        return attr(module, QM_NAME("relative_to_absolute_name"))(attr(statement, QM_NAME("modname")),
                                                                  attr(statement, QM_NAME("level")));
    } catch (py::error_already_set &e) {
        if (!e.matches(QM_IMPORT("astroid.exceptions", "TooManyLevelsError"))) throw;
        return py::none();
    }
}

}  // namespace qm
