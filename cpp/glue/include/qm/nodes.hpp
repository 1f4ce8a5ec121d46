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

}  // namespace qm
