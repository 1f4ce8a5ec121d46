// Statements joined by ';': every statement that starts on the flagged line is fixed, not only the
// first. The statements that share lines with them are replaced together, as one stretch, so that a
// fix of one never puts back another's old text: each changed statement is formatted on its own (the
// formatter would put each statement on a line of its own), the others stay as they are, and all
// are glued back with the source's separators.
#include "suggestions.hpp"

#include <string>
#include <vector>

#include "printing.hpp"

namespace suggest {

py::tuple fix_statement(py::module_ m, py::object atok, py::object node, py::object message_ids,
                        py::object settings_modpath) {
    py::tuple result = m.attr("get_suggestion_for_python")("atok"_a = atok, "node"_a = node,
                                                            "message_ids"_a = message_ids,
                                                            "settings_modpath"_a = settings_modpath);
    if (py::len(result) != 3) qm::raise(PyExc_ValueError, "the fix dispatch must answer three values");
    return result;
}

namespace {

long first_line(py::handle node) { return tokens::start_line(first_token(node)); }
long last_line(py::handle node) { return tokens::end_line(last_token(node)); }

bool joinable(py::handle node) { return !node.is_none() && has_tokens(node) && !is_compound_statement(node); }

// Whether code may stand before the statement on its first line (after it on its last line). A
// sibling statement that shares the line has its tokens on that side: without code in the tokens
// next to the statement's own on that line, none does, and the siblings need not be looked for
// (astroid finds a sibling by the statement's place in its block, a search through the whole block).
// A line break of a logical line or a comment ends a physical line: nothing follows it on its line.
bool code_on_line_before(py::handle atok, py::handle node) {
    static const long INDENT = tokens::kind("INDENT"), DEDENT = tokens::kind("DEDENT");
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    Py_ssize_t at = tokens::index(first_token(node)) - 1;
    while (at >= 0 && (tokens::type(all[at]) == INDENT || tokens::type(all[at]) == DEDENT)) --at;
    if (at < 0) return false;
    py::handle before = all[at];
    long type = tokens::type(before);
    if (type == tokens::NEWLINE() || type == tokens::NL() || type == tokens::COMMENT()) return false;
    return tokens::end_line(before) >= first_line(node);
}

bool code_on_line_after(py::handle atok, py::handle node) {
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    Py_ssize_t at = tokens::index(last_token(node)) + 1;
    if (at >= static_cast<Py_ssize_t>(all.size())) return false;
    py::handle after = all[at];
    long type = tokens::type(after);
    if (type == tokens::NEWLINE() || type == tokens::COMMENT()) return false;
    return tokens::start_line(after) <= last_line(node);
}

}  // namespace

std::vector<LineStatement> statements_of_line(py::handle atok, py::object node, long line) {
    std::vector<LineStatement> statements{{node, true}};
    if (!joinable(node)) return statements;
    if (code_on_line_before(atok, node))
        for (py::object previous = node.attr("previous_sibling")();
             joinable(previous) && last_line(previous) == first_line(statements.front().node);
             previous = previous.attr("previous_sibling")())
            statements.insert(statements.begin(), {previous, false});
    if (code_on_line_after(atok, node))
        for (py::object next = node.attr("next_sibling")();
             joinable(next) && first_line(next) == last_line(statements.back().node);
             next = next.attr("next_sibling")())
            statements.push_back({next, first_line(next) == line});
    return statements;
}

namespace {

std::string without_leading_whitespace(const std::string &text) {
    return text.substr(leading_whitespace(text).size());
}

// The source text between two statements of one line: the ';' and the spaces around it.
std::string separator(py::handle atok, py::handle before, py::handle after) {
    py::str text = qm::attr(atok, QM_NAME("text"));
    return py::str(text[py::slice(tokens::endpos(last_token(before)), tokens::startpos(first_token(after)), 1)]);
}

// What follows the statements once every one of them is gone: a leading ';' has nothing left to
// separate.
std::string after_removed_statements(std::string suffix) {
    std::string rest = without_leading_whitespace(suffix);
    if (rest.empty() || rest[0] != ';') return suffix;
    return without_leading_whitespace(rest.substr(1));
}

// Whether a fix of the file (of this or another flagged line) changed the statement: it then differs
// from its twin in the untouched parse, and is formatted like a statement fixed now.
bool changed_by_a_fix(py::handle atok, py::handle node) {
    py::dict pristine = printing::pristine_index(atok);
    py::object key = printing::node_key(node);
    if (key.is_none() || !pristine.contains(key)) return true;
    return !py::object(node.attr("as_string")()).equal(pristine[key].attr("as_string")());
}

// The text of each statement: fixed and formatted where a fix changed it, else its source. False
// when a changed one could not be formatted.
bool statement_texts(py::module_ m, py::object atok, const std::vector<LineStatement> &statements,
                     py::object message_ids, py::object settings_modpath, py::object formatter,
                     py::object indentation, std::vector<std::string> &pieces, bool &changed) {
    for (size_t k = 0; k < statements.size(); ++k) {
        py::object node = statements[k].node;
        py::object code = py::none();
        if (statements[k].fix) code = fix_statement(m, atok, node, message_ids, settings_modpath)[2];
        if (code.is_none()) {
            code = statement_as_string(m, atok, node, false);
            if (!changed_by_a_fix(atok, node)) {
                pieces.push_back(py::str(code));
                continue;
            }
        }
        changed = true;
        // The comment at the end of a line that the next statement shares belongs to that one.
        long own_last = last_line(node);
        if (k + 1 < statements.size() && first_line(statements[k + 1].node) == own_last) --own_last;
        py::object text = replacement_text(formatter, code, false, comments_on_lines(atok, first_line(node), own_last),
                                           indentation, "", "");
        if (!text) return false;
        pieces.push_back(py::str(text));
    }
    return true;
}

bool is_comment(const std::string &piece) { return !piece.empty() && piece[0] == '#'; }

}  // namespace

py::object joined_statements_span(py::module_ m, py::object atok, const std::vector<LineStatement> &statements,
                                  py::object message_ids, py::object settings_modpath, py::object formatter,
                                  py::object indentation) {
    std::vector<std::string> pieces;
    bool changed = false;
    if (!statement_texts(m, atok, statements, message_ids, settings_modpath, formatter, indentation, pieces, changed))
        return py::object();
    if (!changed) return py::none();

    // A statement a fix removed goes with the separator before it (after it, for the first one); the
    // comments it leaves stay at the end of the line (those of the last statement) or above it.
    std::string indent = py::str(indentation);
    std::string joined, above, trailing;
    for (size_t k = 0; k < pieces.size(); ++k) {
        std::string piece = without_leading_whitespace(pieces[k]);
        if (piece.empty()) continue;
        if (is_comment(piece)) {
            bool last = k + 1 == pieces.size();
            if (last && !joined.empty() && piece.find('\n') == std::string::npos) trailing = "  " + piece;
            else above += indent + piece + "\n";
            continue;
        }
        if (!joined.empty()) joined += separator(atok, statements[k - 1].node, statements[k].node);
        joined += piece;
    }
    long first = first_line(statements.front().node), last = last_line(statements.back().node);
    std::string prefix, suffix, unused;
    surrounding_code(atok, statements.front().node, first, prefix, unused);
    surrounding_code(atok, statements.back().node, last, unused, suffix);
    if (joined.empty()) suffix = after_removed_statements(suffix);
    std::string line = joined + suffix;
    if (!prefix.empty()) line = prefix + line;
    else if (!without_leading_whitespace(line).empty()) line = indent + line;
    std::string text = above + line + trailing;
    if (line.empty() && !above.empty()) text.pop_back();  // only comments left: no empty line after them
    return span(py::int_(first), py::int_(last), py::str(text));
}

}  // namespace suggest
