#include "helpers.hpp"

PYBIND11_MODULE(helpers, m) {
    m.doc() =
        "Syntax-tree and source helpers: parsing with token positions, Django class predicates, node values, "
        "call editing and rule-module support.";
    // The libraries every part leans on; a missing one makes the module fail to load.
    qm::load_dependencies({"decimal", "operator", "re", "astroid", "asttokens.util", "asttokens", "astroid.transforms",
                           "astroid.manager", "pylint.checkers.utils", "token"});
    helpers::init_calls(m);  // const_factory first: loading fails early when astroid lacks it
    helpers::init_predicates(m);
    helpers::init_support(m);
    helpers::init_values(m);
    helpers::init_parsing(m);
}
