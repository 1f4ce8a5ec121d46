// The parts of the diff module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace diff {
namespace py = pybind11;

void init_listing(py::module_ &m);      // get_diff_range, get_diff_before_after
void init_python_diff(py::module_ &m);  // listings and diffs of Python sources
void init_html_diff(py::module_ &m);    // listings and diffs of templates

}  // namespace diff
