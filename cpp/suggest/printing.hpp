// The parts of the comment-keeping printer, shared between its files: the untouched twin of a parsed
// tree (twin.cpp), the stretches of source a change replaces (splice.cpp), bracketed nodes and
// compound headers printed anew (bracketed.cpp), and the printer itself (printer.cpp).
#pragma once
#include "suggest.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace suggest {
namespace printing {

// What one print keeps: the parsed source, the comments printed so far, the comparisons made.
struct PrintState {
    py::object atok;
    py::list tokens;
    py::str text;
    py::dict extra_line_map;
    py::dict pristine;
    std::unordered_set<Py_ssize_t> consumed;  // indexes of the comment tokens printed
    std::unordered_map<PyObject *, bool> same_memo;
    std::vector<py::object> keep;  // keeps memo keys alive
    bool explode = true;           // place comments inside reprinted brackets (off in the fallback)
};

PrintState &state_of(py::handle printer);

bool is_node(py::handle value);
bool is_kind(py::handle node, const char *name);
extern const char *const STATEMENT_LIST_FIELDS[5];
bool is_statement_list_field(const std::string &name);

// twin.cpp
py::object node_key(py::handle node);
py::dict pristine_index(py::handle atok);
bool is_placeholder(PrintState &state, py::handle node);
py::object pristine_of(PrintState &state, py::handle node);
bool stands_for_source(PrintState &state, py::handle node);
bool unchanged(PrintState &state, py::handle node);
bool header_unchanged(PrintState &state, py::handle node);

// splice.cpp
py::str text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end);
py::str own_text(PrintState &state, py::handle node);
void consume_comments(PrintState &state, Py_ssize_t from, Py_ssize_t to);
bool stands_alone(py::str text);
py::str render_unit(py::handle printer, PrintState &state, py::handle node, bool header, py::str indentation);
py::str splice(py::handle printer, PrintState &state, py::handle node);

// bracketed.cpp
py::str render(py::handle printer, py::handle node);
py::object render_bracketed(py::handle printer, PrintState &state, py::handle node);
py::object render_header(py::handle printer, py::handle node, const std::string &indentation);
bool is_elif(py::handle node);

}  // namespace printing
}  // namespace suggest
