// The parts of the suggestion builder, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace suggest {
namespace py = pybind11;

// The package and rule modules the suggestion builder works with, loaded in their order.
void load_dependencies();

void init_printer(py::module_ &m);     // CommentAwareAsStringVisitor, node_as_string
void init_formatting(py::module_ &m);  // get_comma_character_target, format_code, quote normalisation
void init_templates(py::module_ &m);   // template line suggestions and indentation helpers

}  // namespace suggest
