// The review-comment side of the suggestion builder: review comments, Python line suggestions and the
// fix dispatch for one statement, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace suggest {
namespace py = pybind11;
using namespace pybind11::literals;

void init_review(py::module_ &m);        // suggest_fixes, group_comments_by_line, build_comment, markup_suggestion
void init_python_lines(py::module_ &m);  // get_suggestions_for_python
void init_dispatch(py::module_ &m);      // get_suggestion_for_python

// A member of the rule-id sets module, read anew at every use.
inline py::object constant(const char *name) { return qm::import_package_module("constants").attr(name); }

// `item in container` with Python semantics.
inline bool contains(py::handle container, py::handle item) {
    int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// The line of a token's start position.
inline py::object start_line(py::handle token) { return qm::attr(token, QM_NAME("start"))[py::int_(0)]; }

}  // namespace suggest
