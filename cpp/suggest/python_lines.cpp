// Python line suggestions: for one flagged line of a parsed file, the spans (start line, end line,
// replacement text) that fix it, or the span that adds a disable comment to it.
#include "suggestions.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "suggest.hpp"

namespace suggest {
namespace {

py::object logger() { return qm::peer::suggest::logger(); }

// An error of the formatter that ends the fixes of the whole file rather than of one statement: code
// nested too deeply for it, or no memory left. The callers pass the file over and say why.
bool ends_the_file(const py::error_already_set &e) {
    return !qm::is_ordinary_error(e) || e.matches(PyExc_RecursionError) || e.matches(PyExc_MemoryError);
}

// The formatted code, its blank lines kept, or a null object once the formatter's error is logged
// (the error itself is the message).
py::object format_or_log(py::object formatter, py::object code, py::object indentation) {
    BlankLineMarks marks = mark_blank_lines(code);
    try {
        return restore_blank_lines(formatter("code"_a = marks.code, "indentation"_a = indentation), marks);
    } catch (py::error_already_set &e) {
        if (ends_the_file(e)) throw;
        logger().attr("error")(e.value());
        return py::object();
    }
}

// A compound statement's header is formatted with a stand-in block below it, which is then dropped;
// an `elif` is formatted as an `if`.
py::object format_header_or_log(py::object formatter, py::str header, py::object indentation) {
    std::string text = header;
    bool elif = text.compare(0, 5, "elif ") == 0;
    if (elif) text = text.substr(2);
    py::object formatted = format_or_log(formatter, py::str(text + "\n    pass"), indentation);
    if (!formatted) return formatted;
    std::string out = py::str(formatted);
    size_t cut = out.rfind('\n');
    out = cut == std::string::npos ? out : out.substr(0, cut);
    if (elif) {
        size_t at = out.find("if ");
        size_t decorator_free = out.find_first_not_of(" \t");
        if (at != std::string::npos && at == decorator_free) out.insert(at, "el");
    }
    return py::str(out);
}

// The comments (normalised) that the tokens of `text` hold; none when it does not tokenize.
std::vector<std::string> comments_in(py::str text, bool &tokenized) {
    std::vector<std::string> found;
    tokenized = true;
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(text).attr("readline");
        for (py::handle token : QM_IMPORT("tokenize", "generate_tokens")(readline))
            if (py::cast<long>(token.attr("type")) == tokens::COMMENT())
                found.push_back(py::str(token.attr("string").attr("strip")()));
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        tokenized = false;
    }
    return found;
}

}  // namespace

// The comments of the source lines `first` to `last`, read from the tokens of those lines only.
std::vector<std::string> comments_on_lines(py::handle atok, long first, long last) {
    std::vector<std::string> found;
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    Py_ssize_t count = static_cast<Py_ssize_t>(all.size());
    if (first > last) return found;
    for (Py_ssize_t i = tokens::reading_start(atok, first); i < count; ++i) {
        py::handle token = all[i];
        long line = tokens::start_line(token);
        if (line > last) break;
        if (line >= first && tokens::type(token) == tokens::COMMENT())
            found.push_back(py::str(tokens::string(token).attr("strip")()));
    }
    return found;
}

namespace {

// The source comments that `text` lacks (as tokens of their own).
std::vector<std::string> missing_comments(const std::vector<std::string> &wanted, py::str text) {
    bool tokenized = false;
    std::vector<std::string> have = comments_in(text, tokenized);
    std::vector<std::string> missing;
    std::string plain = text;
    for (const std::string &comment : wanted) {
        if (tokenized) {
            auto found = std::find(have.begin(), have.end(), comment);
            if (found != have.end()) {
                have.erase(found);
                continue;
            }
        } else if (plain.find(comment) != std::string::npos) {
            continue;
        }
        missing.push_back(comment);
    }
    return missing;
}

}  // namespace

// A replacement for source lines, formatted, that keeps every comment of `wanted` (the comments of
// those lines): where the formatter merged comments, the unformatted text is taken; comments that
// still have no place go on lines of their own above it. `prefix` and `suffix` are what other
// statements put on the first and last line.
py::object replacement_text(py::object formatter, py::str code, bool header, const std::vector<std::string> &wanted,
                            py::str indentation, const std::string &prefix, const std::string &suffix) {
    py::object formatted = header ? format_header_or_log(formatter, code, indentation)
                                  : format_or_log(formatter, code, indentation);
    if (!formatted) return formatted;
    // Other statements on the first and last line stay there.
    auto glued = [&](py::object text) {
        std::string out = py::str(text);
        if (!prefix.empty()) out = prefix + out.substr(leading_whitespace(out).size());
        return py::str(out + suffix);
    };
    py::str result = glued(formatted);
    std::vector<std::string> missing = missing_comments(wanted, result);
    if (!missing.empty()) {
        py::str plain = glued(indent_code(code, indentation));
        std::vector<std::string> still = missing_comments(wanted, plain);
        if (still.size() < missing.size()) {
            result = plain;
            missing = still;
        }
    }
    std::string lead;
    for (const std::string &comment : missing) lead += py::str(indentation).cast<std::string>() + comment + "\n";
    std::string text = result;
    if (text.empty() && !lead.empty()) lead.pop_back();
    return py::str(lead + text);
}

// What stands on the statement's first line before it and on its last line after it, when that is
// other code (statements joined by ';'), not indentation or a comment.
void surrounding_code(py::handle atok, py::handle node, long last, std::string &prefix, std::string &suffix) {
    const std::vector<std::string> &lines = source_lines(atok);
    py::object first = first_token(node);
    std::string before = utf8_prefix(lines[tokens::start_line(first)], tokens::start_col(first));
    prefix = before.find_first_not_of(" \t\f") == std::string::npos ? std::string() : before;
    suffix.clear();
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    py::object final_token = last_token(node);
    for (Py_ssize_t i = tokens::index(final_token) + 1; i < static_cast<Py_ssize_t>(all.size()); ++i) {
        py::handle token = all[i];
        if (tokens::start_line(token) != last || tokens::type(token) == tokens::COMMENT()) break;
        if (tokens::is_layout(token)) continue;
        long end_col = PyLong_AsLong(PyTuple_GET_ITEM(PyTuple_GET_ITEM(final_token.ptr(), 3), 1));
        std::string line = strip_right(lines[last]);
        suffix = line.substr(utf8_prefix(line, end_col).size());
        break;
    }
}

py::object indentation_of(py::module_ m, py::handle node, bool indent) {
    if (!indent) return py::str("");
    return m.attr("get_indentation")(qm::attr(qm::attr(node, QM_NAME("first_token")), QM_NAME("line")));
}

namespace {

// The code of the nodes fixers want added to the file, and where it goes.
struct NewCode {
    py::str prepend;  // imports: before line `prepend_line`
    py::str append;   // anything else: after line `append_line` (before it when `append_before`)
    long prepend_line = 1;
    long append_line = 1;
    bool append_before = false;
    long anchor_line = 1;  // the first line of the statement appended code goes after (or before)
};

bool is_import_node(py::handle node) {
    return qm::is_instance(node, QM_IMPORT("astroid.nodes", "Import")) ||
           qm::is_instance(node, QM_IMPORT("astroid.nodes", "ImportFrom"));
}

// Imports go above the first statement that is neither the module's docstring nor a `__future__`
// import; other code goes after the statement that precedes it in the module's body (the settings
// fixes put their lines above a trailing star import there), else after the last statement.
void place_new_code(py::object atok, NewCode &code, py::object first_new) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::list body = qm::attr(tree, QM_NAME("body"));
    const std::vector<std::string> &lines = source_lines(atok);
    long line_count = static_cast<long>(lines.size()) - 1;
    code.prepend_line = 1;
    bool found = false;
    for (py::handle statement : body) {
        if (!has_tokens(statement)) continue;
        bool future = qm::is_instance(statement, QM_IMPORT("astroid.nodes", "ImportFrom")) &&
                      qm::text_equals(qm::attr(statement, QM_NAME("modname")), "__future__");
        bool docstring = false;
        py::object doc = qm::attr_or(tree, QM_NAME("doc_node"), py::none());
        if (!doc.is_none() && has_tokens(doc) && tokens::index(first_token(doc)) == tokens::index(first_token(statement)))
            docstring = true;
        if (future || docstring) {
            code.prepend_line = tokens::end_line(last_token(statement)) + 1;
            continue;
        }
        code.prepend_line = tokens::start_line(first_token(statement));
        found = true;
        break;
    }
    if (!found) code.prepend_line = std::min(code.prepend_line, std::max(line_count, 1L));

    // The anchor of appended code: the statement before the first added node in the body.
    py::object previous, next;
    bool in_body = false;
    for (py::handle statement : body) {
        if (first_new && statement.is(first_new)) {
            in_body = true;
            continue;
        }
        if (!has_tokens(statement)) continue;
        if (in_body) {
            next = py::reinterpret_borrow<py::object>(statement);
            break;
        }
        previous = py::reinterpret_borrow<py::object>(statement);
    }
    if (!in_body) {
        next = py::object();
        for (py::handle statement : body)
            if (has_tokens(statement)) previous = py::reinterpret_borrow<py::object>(statement);
    }
    if (previous) {
        code.append_line = tokens::end_line(last_token(previous));
        code.anchor_line = tokens::start_line(first_token(previous));
        code.append_before = false;
    } else if (next) {
        code.append_line = code.anchor_line = tokens::start_line(first_token(next));
        code.append_before = true;
    } else {
        code.append_line = code.anchor_line = std::max(line_count, 1L);
        code.append_before = false;
    }
}

NewCode new_nodes_code(py::object atok, py::object new_nodes, py::object formatter) {
    py::list prepend_suggestion, append_suggestion;
    py::object first_appended;
    for (py::handle new_node : new_nodes) {
        py::object new_code = new_node.attr("as_string")();
        py::object formatted;
        try {
            formatted = formatter("code"_a = new_code, "indentation"_a = "");
        } catch (py::error_already_set &e) {
            if (ends_the_file(e)) throw;
            qm::log_exception(logger(), "Failed to apply Black format to generated code.", e);
            continue;
        }
        if (is_import_node(new_node)) {
            prepend_suggestion.append(formatted);
        } else {
            if (!first_appended) first_appended = py::reinterpret_borrow<py::object>(new_node);
            append_suggestion.append(formatted);
        }
    }
    NewCode code{py::str("\n\n").attr("join")(prepend_suggestion), py::str("\n\n").attr("join")(append_suggestion)};
    place_new_code(atok, code, first_appended);
    return code;
}

// The fixes of one flagged line before they are merged for review: the spans of the changed
// statements, and the code to add to the file with where it goes.
struct LineFixes {
    py::list spans;
    NewCode added;
    bool any_added = false;
};

bool python_line_fixes(py::module_ m, py::object atok, py::object node, long line, py::object message_ids,
                       py::object code_style, py::object settings_modpath, bool indent, LineFixes &fixes) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    // Worked out once per parsed text (it counts the quotes of the whole file) and kept on the atok.
    py::object comma_character_target = qm::attr_or(atok, QM_NAME("comma_character_target"), py::none());
    if (comma_character_target.is_none()) {
        comma_character_target = m.attr("get_comma_character_target")(qm::attr(atok, QM_NAME("text")));
        atok.attr(QM_NAME("comma_character_target")) = comma_character_target;
    }
    py::object formatter = py::module_::import("functools")
                               .attr("partial")(m.attr("format_code"), "code_style"_a = code_style,
                                                "comma_character_target"_a = comma_character_target);
    std::vector<LineStatement> statements = statements_of_line(atok, node, line);
    // A statement or changed node that cannot be formatted leaves nothing to suggest for the line.
    if (statements.size() > 1) {
        // The span starts with the first statement of the line, whose line may begin before the flagged
        // statement's (a text over several lines ending where it starts).
        py::object joined = joined_statements_span(m, atok, statements, message_ids, settings_modpath, formatter,
                                                   indentation_of(m, statements.front().node, indent));
        if (!joined) return false;
        if (!joined.is_none()) fixes.spans.append(joined);
    } else {
        py::tuple result = fix_statement(m, atok, node, message_ids, settings_modpath);
        py::object start = result[0], end = result[1], suggestion = result[2];
        if (!suggestion.is_none()) {
            long first = start.cast<long>(), last = end.cast<long>();
            bool header = is_compound_statement(node) && has_tokens(node) &&
                          last < tokens::end_line(last_token(node)) && last == fix_line_range(atok, node).second;
            std::string prefix, suffix;
            surrounding_code(atok, node, last, prefix, suffix);
            py::object formatted = replacement_text(formatter, suggestion, header, comments_on_lines(atok, first, last),
                                                    indentation_of(m, node, indent), prefix, suffix);
            if (!formatted) return false;
            fixes.spans.append(span(start, end, formatted));
        }
    }
    for (py::handle replace_node : qm::attr(tree, QM_NAME("replace_other_nodes"))) {
        std::pair<long, long> range = fix_line_range(atok, replace_node);
        py::str code = statement_as_string(m, atok, py::reinterpret_borrow<py::object>(replace_node), false);
        py::object formatted = replacement_text(formatter, code, false, comments_on_lines(atok, range.first, range.second),
                                                indentation_of(m, replace_node, indent), "", "");
        if (!formatted) return false;
        fixes.spans.append(span(py::int_(range.first), py::int_(range.second), formatted));
    }

    py::object new_nodes = qm::attr(tree, QM_NAME("new_nodes"));
    if (py::len(new_nodes) == 0) return true;
    fixes.added = new_nodes_code(atok, new_nodes, formatter);
    fixes.any_added = py::len(fixes.added.prepend) || py::len(fixes.added.append);
    return true;
}

// A span for review holds whole lines: added code joins the span that covers its line, or comes as a
// span of its own, the text of the statement it goes after (all its lines, so that the span holds the
// line a record about the statement names) or before kept beside it.
void merge_new_code(py::object atok, py::list suggestions, const NewCode &code) {
    const std::vector<std::string> &lines = source_lines(atok);
    auto line_text = [&](long line) {
        return line >= 1 && line < static_cast<long>(lines.size()) ? strip_right(lines[line]) : std::string();
    };
    auto overlapping = [&](long first, long last) -> py::object {
        for (py::handle item : suggestions) {
            long start = py::cast<long>(item[py::int_(0)]), end = py::cast<long>(item[py::int_(1)]);
            if (start <= last && first <= end) return py::reinterpret_borrow<py::object>(item);
        }
        return py::object();
    };
    if (py::len(code.append)) {
        std::string added = code.append;
        py::object owner = overlapping(code.append_line, code.append_line);
        if (owner) {
            py::list suggestion = owner;
            std::string text = py::str(suggestion[2]);
            suggestion[2] = py::str(code.append_before ? added + "\n\n" + text : text + "\n\n" + added);
        } else if (code.append_before) {
            suggestions.append(span(py::int_(code.append_line), py::int_(code.append_line),
                                    py::str(added + "\n\n" + line_text(code.append_line))));
        } else {
            // The statement's earlier lines join the span unless another span holds one of them.
            long first = overlapping(code.anchor_line, code.append_line - 1) ? code.append_line : code.anchor_line;
            std::string text;
            for (long line = first; line < code.append_line; ++line)
                text += (line >= 1 && line < static_cast<long>(lines.size()) ? lines[line] : std::string()) + "\n";
            text += line_text(code.append_line);
            suggestions.append(span(py::int_(first), py::int_(code.append_line),
                                    py::str(text + (text.empty() ? "\n" : "\n\n") + added)));
        }
    }
    if (py::len(code.prepend)) {
        std::string added = code.prepend;
        py::object owner = overlapping(code.prepend_line, code.prepend_line);
        if (owner) {
            py::list suggestion = owner;
            suggestion[2] = py::str(added + "\n\n" + py::str(suggestion[2]).cast<std::string>());
        } else {
            suggestions.insert(0, span(py::int_(code.prepend_line), py::int_(code.prepend_line),
                                       py::str(added + "\n\n" + line_text(code.prepend_line))));
        }
    }
}

bool no_flagged_statement(py::object atok, py::object line, py::object &node) {
    if (line.cast<long>() < 1) return true;  // lines count from 1; the module itself sits on line 0
    node = qm::peer::helpers::statement_on_line()(atok, line);
    // The module itself is no statement of a line: a fix of it would span the whole file.
    return node.is_none() || qm::is_instance(node, QM_IMPORT("astroid.nodes", "Module"));
}

py::list get_suggestions_for_python(py::module_ m, py::object atok, py::object line, py::object message_ids,
                                    py::object code_style, py::object settings_modpath, bool indent) {
    py::object symbol_store = qm::peer::checker::message_id_symbol_store();
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object node;
    bool nothing = no_flagged_statement(atok, line, node);
    tree.attr("new_nodes") = py::list();
    tree.attr("replace_other_nodes") = py::list();
    if (nothing) return py::list();
    if (contains(message_ids, qm::peer::constants::SKIP_LINE_ID()))
        return disable_line(atok, node, line, message_ids, symbol_store);

    LineFixes fixes;
    if (!python_line_fixes(m, atok, node, line.cast<long>(), message_ids, code_style, settings_modpath, indent, fixes))
        return py::list();
    if (fixes.any_added) merge_new_code(atok, fixes.spans, fixes.added);
    return fixes.spans;
}

// For the whole-file fixer: (spans, imports line, imports code, appended line, appended before the
// line, appended code), the added code kept apart from the spans so that it is inserted, not put in
// place of a line another fix may rewrite.
py::tuple python_line_fixes_apart(py::module_ m, py::object atok, py::object line, py::object message_ids,
                                  py::object code_style, py::object settings_modpath) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object node;
    bool nothing = no_flagged_statement(atok, line, node);
    tree.attr("new_nodes") = py::list();
    tree.attr("replace_other_nodes") = py::list();
    LineFixes fixes;
    if (!nothing) {
        if (contains(message_ids, qm::peer::constants::SKIP_LINE_ID())) {
            py::object symbol_store = qm::peer::checker::message_id_symbol_store();
            fixes.spans = disable_line(atok, node, line, message_ids, symbol_store);
        } else if (!python_line_fixes(m, atok, node, line.cast<long>(), message_ids, code_style, settings_modpath, true,
                                      fixes)) {
            fixes = LineFixes();
        }
    }
    return py::make_tuple(fixes.spans, fixes.added.prepend_line, fixes.added.prepend, fixes.added.append_line,
                          fixes.added.append_before, fixes.added.append);
}

}  // namespace

void init_python_lines(py::module_ &m) {
    qm::def(
        m, "get_suggestions_for_python",
        [m](py::object atok, py::object line, py::object message_ids, py::object code_style,
            py::object settings_modpath, bool indent) {
            return get_suggestions_for_python(m, atok, line, message_ids, code_style, settings_modpath, indent);
        },
        py::arg("atok"), py::arg("line"), py::arg("message_ids"), py::arg("code_style"), py::arg("settings_modpath"),
        py::arg("indent") = true,
        "The spans (start line, end line, text) that fix one flagged line of a parsed file, or the span that adds a "
        "disable comment to it when the ids hold the skip id.");
    qm::def(
        m, "_python_line_fixes",
        [m](py::object atok, py::object line, py::object message_ids, py::object code_style,
            py::object settings_modpath) {
            return python_line_fixes_apart(m, atok, line, message_ids, code_style, settings_modpath);
        },
        py::arg("atok"), py::arg("line"), py::arg("message_ids"), py::arg("code_style"), py::arg("settings_modpath"),
        "The fixes of one flagged line for the whole-file fixer: indented spans, and the code to add to the file "
        "kept apart as (imports line, imports, appended line, appended before that line, appended code).");
}

}  // namespace suggest
