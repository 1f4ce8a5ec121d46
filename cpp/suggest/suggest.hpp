// The parts of the suggestion builder, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include <string>
#include <utility>

namespace suggest {
namespace py = pybind11;

// The package and rule modules the suggestion builder works with, loaded in their order.
void load_dependencies();

void init_printer(py::module_ &m);     // CommentAwareAsStringVisitor, node_as_string
void init_formatting(py::module_ &m);  // get_comma_character_target, format_code, quote normalisation
void init_templates(py::module_ &m);   // template line suggestions and indentation helpers

// `indentation` before every code line of `code`, the inner lines of string literals left alone.
py::str indent_code(py::str code, py::str indentation);

// The blank lines of `code` (between its first and last code line, outside string literals) made
// comment lines, which the formatter keeps where they are: black drops blank lines inside brackets.
// `restore_blank_lines` turns them back into blank lines in the formatted text.
struct BlankLineMarks {
    py::str code;        // the code with its blank lines marked
    std::string marker;  // the comment that marks them, one the code does not otherwise hold
    bool any = false;
};
BlankLineMarks mark_blank_lines(py::str code);
py::str restore_blank_lines(py::str text, const BlankLineMarks &marks);

// Token fields of asttokens' tokens, and the token marks of nodes.
namespace tokens {
long type(py::handle token);
py::str string(py::handle token);
long start_line(py::handle token);
long start_col(py::handle token);
long end_line(py::handle token);
Py_ssize_t index(py::handle token);
Py_ssize_t startpos(py::handle token);
Py_ssize_t endpos(py::handle token);
long kind(const char *name);
long COMMENT();
long NL();
long NEWLINE();
long OP();
bool is_layout(py::handle token);
bool is_op(py::handle token, const char *text);
// Where a reading of the tokens of line `line` and after starts: the index of the token at or before the
// start of the line (found by bisection), so that every token before it ends before the line starts.
Py_ssize_t reading_start(py::handle atok, long line);
}  // namespace tokens
bool has_tokens(py::handle node);
py::object first_token(py::handle node);
py::object last_token(py::handle node);

// A statement with a header and blocks of statements (if, for, while, with, def, class, try, ...).
bool is_compound_statement(py::handle node);
// The ':' ending a compound statement's header; null without token marks.
py::object header_colon(py::handle atok, py::handle node);
// The lines a fix of the statement replaces: a simple statement whole, a compound statement's header.
std::pair<long, long> fix_line_range(py::handle atok, py::handle node);
// The statement (or with `header`, a compound statement's header) printed with its comments kept.
py::str statement_as_string(py::module_ m, py::object atok, py::object node, bool header);

}  // namespace suggest
