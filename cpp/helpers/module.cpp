#include "helpers.hpp"

PYBIND11_MODULE(helpers, m) {
    m.doc() =
        "Syntax-tree and source helpers: parsing with token positions, Django class predicates, node values, "
        "call editing and rule-module support.";
    helpers::init_support(m);
}
