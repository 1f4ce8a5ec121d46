#include "transformer.hpp"

namespace transformer {

void load_dependencies() {
    for (const char *name : {"pathlib", "astroid", "astroid.transforms"}) pybind11::module_::import(name);
    for (const char *name : {"checker", "diff", "helpers", "suggest", "meta", "checkers.migrations",
                             "checkers.columns", "checkers.retrieval", "checkers.settings", "checkers.urls"})
        qm::import_package_module(name);
}

}  // namespace transformer

PYBIND11_MODULE(transformer, m) {
    m.doc() = "Automatic fixes: one source text in memory, or whole project files.";
    transformer::load_dependencies();
    transformer::init_code(m);
    transformer::init_files(m);
}
