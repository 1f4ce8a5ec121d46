/*
 * Importing the extension fills one Python module through two init functions.
 */
#include "templates.hpp"

PYBIND11_MODULE(templates, m) {
    m.doc() = "Template rules (C7000, C7001) and the static-tag fix.";
    templates::init_checker(m);
    templates::init_fix(m);
}
