#include "suggest.hpp"
#include "suggestions.hpp"

namespace suggest {

void load_dependencies() {
    for (const char *name : {"astroid", "black"}) pybind11::module_::import(name);
    for (const char *name : {"constants", "helpers", "meta", "checkers.templates", "checkers.columns",
                             "checkers.settings", "checkers.migrations", "checkers.retrieval", "checkers.urls"})
        qm::import_package_module(name);
}

}  // namespace suggest

PYBIND11_MODULE(suggest, m) {
    m.doc() = "Fix suggestions: review comments in, code-review suggestions with formatted replacement code out.";
    suggest::load_dependencies();
    suggest::init_printer(m);
    suggest::init_formatting(m);
    suggest::init_templates(m);
    suggest::init_dispatch(m);
    suggest::init_python_lines(m);
    suggest::init_review(m);
}
