// The stretches of source a change replaces: a changed statement, or the changed header of a compound
// statement, printed anew with the comments of its stretch kept; and the source of a module or
// compound statement with those edits applied, everything else kept byte for byte.
#include "printing.hpp"

#include <algorithm>
#include <utility>

namespace suggest {
namespace printing {
using namespace pybind11::literals;

py::str text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *piece = PyUnicode_Substring(text.ptr(), start, end);
    if (!piece) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(piece);
}

py::str own_text(PrintState &state, py::handle node) {
    return text_slice(state.text, tokens::startpos(first_token(node)), tokens::endpos(last_token(node)));
}

void consume_comments(PrintState &state, Py_ssize_t from, Py_ssize_t to) {
    for (Py_ssize_t i = std::max<Py_ssize_t>(from, 0); i <= to && i < static_cast<Py_ssize_t>(state.tokens.size()); ++i)
        if (tokens::type(state.tokens[i]) == tokens::COMMENT()) state.consumed.insert(i);
}

// Whether the text of an expression can stand anywhere an expression can: every line break in it lies
// inside brackets or a string, or follows a backslash.
bool stands_alone(py::str text) {
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_FindChar(text.ptr(), '\n', 0, PY_SSIZE_T_MAX, 1) < 0) return true;
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(text).attr("readline");
        py::list found = py::list(QM_IMPORT("tokenize", "generate_tokens")(readline));
        static const long INDENT = tokens::kind("INDENT"), DEDENT = tokens::kind("DEDENT");
        Py_ssize_t count = static_cast<Py_ssize_t>(found.size());
        for (Py_ssize_t i = 0; i < count; ++i) {
            long t = py::cast<long>(found[i].attr("type"));
            if (t == INDENT || t == DEDENT) return false;
            if (t == tokens::NEWLINE() && i < count - 2) return false;
        }
        return true;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

py::str indentation_of_line(PrintState &, py::handle token) {
    py::str line = py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(token.ptr(), 4));
    Py_ssize_t size = PyUnicode_GetLength(line.ptr()), i = 0;
    while (i < size) {
        Py_UCS4 c = PyUnicode_ReadChar(line.ptr(), i);
        if (c != ' ' && c != '\t' && c != '\f') break;
        ++i;
    }
    return text_slice(line, 0, i);
}

bool parses(py::str code) {
    try {
        qm::parse_python(code);
        return true;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}


// The comment tokens from `from` to `to` that nothing printed, as lines of their own.
std::vector<py::str> unprinted_comments(PrintState &state, Py_ssize_t from, Py_ssize_t to) {
    std::vector<py::str> found;
    for (Py_ssize_t i = std::max<Py_ssize_t>(from, 0); i <= to && i < static_cast<Py_ssize_t>(state.tokens.size()); ++i) {
        if (tokens::type(state.tokens[i]) != tokens::COMMENT() || state.consumed.count(i)) continue;
        state.consumed.insert(i);
        found.push_back(tokens::string(state.tokens[i]));
    }
    return found;
}

py::str lifted(const std::vector<py::str> &comments, py::str indentation, py::str text) {
    std::string out;
    for (const py::str &c : comments) out += c.cast<std::string>() + "\n" + indentation.cast<std::string>();
    return py::str(out) + text;
}

// One changed statement, or the changed header of a compound statement, printed anew with the comments
// of its stretch kept: beside their node where the new text has a place for them, else on lines of
// their own above it (indented by `indentation`). The text starts where the statement's first token
// does; with `header` it ends with the header's ':'.
py::str render_unit(py::handle printer, PrintState &state, py::handle node, bool header, py::str indentation) {
    Py_ssize_t from = tokens::index(first_token(node));
    Py_ssize_t to = header ? tokens::index(header_colon(state.atok, node)) : tokens::index(last_token(node));
    std::unordered_set<Py_ssize_t> before = state.consumed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        state.explode = attempt == 0;
        py::object text = header ? render_header(printer, node, indentation.cast<std::string>())
                                : py::object(render(printer, node));
        if (!text) {  // a header without a printer of its own: kept as it is
            Py_ssize_t end = tokens::endpos(header_colon(state.atok, node));
            consume_comments(state, from, to);
            return text_slice(state.text, tokens::startpos(first_token(node)), end);
        }
        std::vector<py::str> comments = unprinted_comments(state, from, to);
        py::str result = lifted(comments, indentation, py::str(text));
        py::str check = lifted(comments, py::str(""), py::str(text));
        if (header) {
            if (py::len(indentation)) check = check.attr("replace")(py::str("\n") + indentation, "\n");
            if (is_elif(node)) check = py::str(check).attr("replace")("elif ", "if ", 1);
            check = check + py::str("\n    pass");
        }
        if (attempt == 1 || parses(check)) {
            state.explode = true;
            return result;
        }
        state.consumed = before;
    }
    return py::str("");  // not reached
}

struct Edit {
    Py_ssize_t start, end;
    py::str text;
    size_t order;
};

py::str line_indentation(PrintState &state, py::handle node) { return indentation_of_line(state, first_token(node)); }

// The offset just before the line break that ends the line holding `token`'s end.
Py_ssize_t end_of_line(PrintState &state, py::handle token) {
    Py_ssize_t at = PyUnicode_FindChar(state.text.ptr(), '\n', tokens::endpos(token), PY_SSIZE_T_MAX, 1);
    if (at == -2) throw py::error_already_set();
    return at < 0 ? PyUnicode_GetLength(state.text.ptr()) : at;
}

Py_ssize_t start_of_line(PrintState &state, Py_ssize_t offset) {
    Py_ssize_t at = offset > 0 ? PyUnicode_FindChar(state.text.ptr(), '\n', 0, offset, -1) : -1;
    if (at == -2) throw py::error_already_set();
    return at + 1;
}

// Offset of the start of line `line` (1-based) of the source text.
Py_ssize_t offset_of_line(PrintState &state, long line) {
    Py_ssize_t offset = 0;
    for (long current = 1; current < line; ++current) {
        Py_ssize_t at = PyUnicode_FindChar(state.text.ptr(), '\n', offset, PY_SSIZE_T_MAX, 1);
        if (at < 0) return PyUnicode_GetLength(state.text.ptr());
        offset = at + 1;
    }
    return offset;
}

void collect_statement_edits(py::handle printer, PrintState &state, py::handle node, std::vector<Edit> &edits);

// The edits of one block: its changed statements, the statements fixers added (after the statement
// before them) and the statements they removed (their comments stay).
void collect_block_edits(py::handle printer, PrintState &state, py::handle owner, py::handle statements,
                         py::handle twin_statements, std::vector<Edit> &edits) {
    std::vector<py::object> present;
    for (py::handle statement : statements)
        if (!is_placeholder(state, statement)) present.push_back(py::reinterpret_borrow<py::object>(statement));

    py::set present_keys;
    for (size_t i = 0; i < present.size(); ++i) {
        py::object statement = present[i];
        if (has_tokens(statement)) {
            present_keys.add(node_key(statement));
            collect_statement_edits(printer, state, statement, edits);
            continue;
        }
        py::object previous, next;
        for (size_t j = i; j-- > 0;)
            if (has_tokens(present[j])) { previous = present[j]; break; }
        for (size_t j = i + 1; j < present.size(); ++j)
            if (has_tokens(present[j])) { next = present[j]; break; }
        py::str text = render(printer, statement);
        if (previous) {
            py::str indentation = line_indentation(state, previous);
            text = py::str(text).attr("replace")("\n", py::str("\n") + indentation);
            Py_ssize_t at = end_of_line(state, last_token(previous));
            edits.push_back({at, at, py::str("\n") + indentation + text, edits.size()});
        } else if (next) {
            py::str indentation = line_indentation(state, next);
            text = py::str(text).attr("replace")("\n", py::str("\n") + indentation);
            Py_ssize_t at = start_of_line(state, tokens::startpos(first_token(next)));
            edits.push_back({at, at, indentation + text + py::str("\n"), edits.size()});
        } else {
            Py_ssize_t at = is_kind(owner, "Module") ? PyUnicode_GetLength(state.text.ptr())
                                                    : end_of_line(state, last_token(owner));
            py::str lead = at > 0 && PyUnicode_ReadChar(state.text.ptr(), at - 1) != '\n' ? py::str("\n") : py::str("");
            edits.push_back({at, at, lead + text + py::str("\n"), edits.size()});
        }
    }

    if (twin_statements.is_none()) return;
    for (py::handle gone : twin_statements) {
        py::object key = node_key(gone);
        if (key.is_none() || present_keys.contains(key)) continue;
        long first = qm::attr(gone, QM_NAME("fromlineno")).cast<long>();
        long last = qm::attr(gone, QM_NAME("tolineno")).cast<long>();
        Py_ssize_t start = offset_of_line(state, first), end = offset_of_line(state, last + 1);
        std::string kept;
        for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(state.tokens.size()); ++i) {
            py::handle token = state.tokens[i];
            if (tokens::type(token) != tokens::COMMENT()) continue;
            long line = tokens::start_line(token);
            if (line < first || line > last) continue;
            state.consumed.insert(i);
            kept += indentation_of_line(state, token).cast<std::string>() + tokens::string(token).cast<std::string>() + "\n";
        }
        if (present.empty() && !is_kind(owner, "Module")) kept += "pass\n";
        edits.push_back({start, end, py::str(kept), edits.size()});
    }
}

void collect_statement_edits(py::handle printer, PrintState &state, py::handle node, std::vector<Edit> &edits) {
    if (unchanged(state, node)) return;
    py::object twin = pristine_of(state, node);
    if (!is_compound_statement(node)) {
        Py_ssize_t start = tokens::startpos(first_token(node)), end = tokens::endpos(last_token(node));
        edits.push_back({start, end, render_unit(printer, state, node, false, line_indentation(state, node)), edits.size()});
        return;
    }
    py::object colon = header_colon(state.atok, node);
    if (!colon) {
        Py_ssize_t start = tokens::startpos(first_token(node)), end = tokens::endpos(last_token(node));
        edits.push_back({start, end, render_unit(printer, state, node, false, line_indentation(state, node)), edits.size()});
        return;
    }
    if (!header_unchanged(state, node))
        edits.push_back({tokens::startpos(first_token(node)), tokens::endpos(colon),
                         render_unit(printer, state, node, true, line_indentation(state, node)), edits.size()});
    for (const char *field : STATEMENT_LIST_FIELDS) {
        py::object statements = qm::attr_or(node, py::str(field), py::none());
        if (!py::isinstance<py::list>(statements)) continue;
        py::object twin_statements = twin ? qm::attr_or(twin, py::str(field), py::none()) : py::none();
        collect_block_edits(printer, state, node, statements, twin_statements, edits);
    }
}

// The source of a module or compound statement with the edits of its changed parts applied.
py::str splice(py::handle printer, PrintState &state, py::handle node) {
    bool module = is_kind(node, "Module");
    Py_ssize_t start = module ? 0 : tokens::startpos(first_token(node));
    Py_ssize_t end = module ? PyUnicode_GetLength(state.text.ptr()) : tokens::endpos(last_token(node));
    std::vector<Edit> edits;
    if (module)
        collect_block_edits(printer, state, node, qm::attr(node, QM_NAME("body")),
                            qm::attr(state.pristine["module"], QM_NAME("body")), edits);
    else
        collect_statement_edits(printer, state, node, edits);
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.start != b.start ? a.start < b.start : a.order < b.order; });
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> replaced;
    py::list pieces;
    Py_ssize_t at = start;
    for (const Edit &edit : edits) {
        if (edit.start < at || edit.end > end) continue;
        pieces.append(text_slice(state.text, at, edit.start));
        pieces.append(edit.text);
        replaced.push_back({edit.start, edit.end});
        at = edit.end;
    }
    pieces.append(text_slice(state.text, at, end));
    // Comments in the stretches kept as they are are printed with them.
    Py_ssize_t count = static_cast<Py_ssize_t>(state.tokens.size());
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::handle token = state.tokens[i];
        if (tokens::type(token) != tokens::COMMENT()) continue;
        Py_ssize_t pos = tokens::startpos(token);
        if (pos < start || pos >= end) continue;
        bool inside = false;
        for (auto &range : replaced)
            if (pos >= range.first && pos < range.second) inside = true;
        if (!inside) state.consumed.insert(i);
    }
    return py::str("").attr("join")(pieces);
}

}  // namespace printing
}  // namespace suggest
