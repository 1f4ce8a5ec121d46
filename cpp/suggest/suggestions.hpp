// The review-comment side of the suggestion builder: review comments, Python line suggestions and the
// fix dispatch for one statement, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include <string>
#include <vector>

namespace suggest {
namespace py = pybind11;
using namespace pybind11::literals;

void init_review(py::module_ &m);        // suggest_fixes, group_comments_by_line, build_comment, markup_suggestion
void init_python_lines(py::module_ &m);  // get_suggestions_for_python
void init_dispatch(py::module_ &m);      // get_suggestion_for_python

// A member of the rule-id sets module, read anew at every use.
inline py::object constant(const char *name) { return qm::peer::constants::member(name); }

using qm::contains;

// A span [start line, end line, text].
py::list span(py::object start, py::object end, py::object text);

// The file's lines (line ends removed, "\r" kept), counted from 1: entry 0 is empty.
std::vector<std::string> source_lines(py::handle atok);
std::string strip_right(const std::string &text);
std::string utf8_prefix(const std::string &text, long chars);
std::string leading_whitespace(const std::string &text);

// The disable-comment span of a flagged line (disable_comment.cpp).
py::list disable_line(py::object atok, py::object node, py::object line, py::object message_ids,
                      py::object symbol_store);

// The line of a token's start position.
inline py::object start_line(py::handle token) { return qm::attr(token, QM_NAME("start"))[py::int_(0)]; }

}  // namespace suggest
