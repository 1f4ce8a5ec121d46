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

using qm::contains;

// A span [start line, end line, text].
py::list span(py::object start, py::object end, py::object text);

// The file's lines (line ends removed, "\r" kept), counted from 1: entry 0 is empty. Split once per
// atok and kept on it: valid while the atok lives.
const std::vector<std::string> &source_lines(py::handle atok);
std::string strip_right(const std::string &text);
std::string utf8_prefix(const std::string &text, long chars);
std::string leading_whitespace(const std::string &text);

// Replacement texts of flagged statements (python_lines.cpp).
std::vector<std::string> comments_on_lines(py::handle atok, long first, long last);
py::object replacement_text(py::object formatter, py::str code, bool header, const std::vector<std::string> &wanted,
                            py::str indentation, const std::string &prefix, const std::string &suffix);
void surrounding_code(py::handle atok, py::handle node, long last, std::string &prefix, std::string &suffix);
py::object indentation_of(py::module_ m, py::handle node, bool indent);

// The fix dispatch's answer for one statement: (start line, end line, new text) or three nones
// (joined_statements.cpp).
py::tuple fix_statement(py::module_ m, py::object atok, py::object node, py::object message_ids,
                        py::object settings_modpath);
// The statements replaced together for a flagged line: the statement found for it and every simple
// statement that shares a line with it, directly or through another (statements joined by ';'). The
// one found and those after it that start on the flagged line are fixed (`fix`); the others are
// printed as they stand.
struct LineStatement {
    py::object node;
    bool fix;
};
std::vector<LineStatement> statements_of_line(py::handle atok, py::object node, long line);
// One span for statements joined on lines, each one fixed; None when no fix changed any of them,
// null when a changed one could not be formatted.
py::object joined_statements_span(py::module_ m, py::object atok, const std::vector<LineStatement> &statements,
                                  py::object message_ids, py::object settings_modpath, py::object formatter,
                                  py::object indentation);

// The disable-comment span of a flagged line (disable_comment.cpp).
py::list disable_line(py::object atok, py::object node, py::object line, py::object message_ids,
                      py::object symbol_store);

// The line of a token's start position.
inline py::object start_line(py::handle token) { return qm::attr(token, QM_NAME("start"))[py::int_(0)]; }

}  // namespace suggest
