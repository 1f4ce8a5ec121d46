// The parts of the helpers module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace helpers {
namespace py = pybind11;

void init_support(py::module_ &m);     // context_string, NodeTransformVisitor and small utilities
void init_predicates(py::module_ &m);  // Django class predicates and field-name sets
void init_values(py::module_ &m);      // node-to-value conversion, NodeValueUndefinable
void init_parsing(py::module_ &m);     // build_atok, line lookups, file reading, module paths
void init_calls(py::module_ &m);       // callee names, keywords, metadata, const_factory

// The statement that holds `node` (the node itself when it is one). The module counts as its own
// statement, as astroid's statement() treats it, without astroid's deprecation warning for it.
py::object statement_of(py::handle node);

// The class a base-class expression of a class statement stands for where that statement runs,
// following imports to the binding in effect in the imported module (bindings.cpp). Null when that
// cannot be told from class statements and imports at the top level of modules.
py::object effective_base_class(py::handle base);

using qm::safe_infer;

}  // namespace helpers
