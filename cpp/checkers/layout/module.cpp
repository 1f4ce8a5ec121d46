/*
 * Assembles the Python module `layout` from the member-order, prefix and checker parts.
 */
#include "layout.hpp"

PYBIND11_MODULE(layout, m) {
    m.doc() = "Model layout rules (C3000-C3003).";
    layout::init_members(m);
    layout::init_prefixes(m);
    layout::init_checker(m);
}
