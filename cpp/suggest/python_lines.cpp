// Python line suggestions: for one flagged line of a parsed file, the spans (start line, end line,
// replacement text) that fix it, or the span that adds a disable comment to it.
#include "suggestions.hpp"

#include <string>

namespace suggest {
namespace {

constexpr const char *DISABLE_COMMENT = "  # quillmend: disable=";

py::object logger() {
    return py::module_::import("logging").attr("getLogger")(qm::package_name() + ".suggest");
}

py::list span(py::object start, py::object end, py::object text) {
    py::list result;
    result.append(start);
    result.append(end);
    result.append(text);
    return result;
}

bool starts_with(py::handle text, py::handle prefix) { return text.attr("startswith")(prefix).cast<bool>(); }

// The symbols of the ids other than the skip id, in ascending order of the ids.
py::str disabled_symbols(py::object message_ids, py::object symbol_store) {
    py::object skip_id = constant("SKIP_LINE_ID");
    py::list ids = py::module_::import("builtins").attr("sorted")(message_ids);
    py::list symbols;
    for (py::handle id : ids)
        if (!id.equal(skip_id)) symbols.append(symbol_store[id]);
    return py::str(", ").attr("join")(symbols);
}

// The statement's own text with the disable comment at the end of the flagged line; no fix runs.
py::list disable_line(py::module_ m, py::object atok, py::object node, py::object line, py::object message_ids,
                      py::object symbol_store) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object line_node = QM_IMPORT("astroid.builder", "_find_statement_by_line")(tree, line);
    py::str disable = disabled_symbols(message_ids, symbol_store);

    // Unpadded: the first line starts at the statement's first token, without its indentation.
    py::list lines = atok.attr("get_text")(node, "padded"_a = false).attr("split")("\n");
    py::object node_first = qm::attr(node, QM_NAME("first_token"));
    py::object line_first = qm::attr(line_node, QM_NAME("first_token"));
    long index = start_line(line_first).cast<long>() - start_line(node_first).cast<long>();

    py::object get_indentation = m.attr("get_indentation");
    py::object indentation = get_indentation(qm::attr(line_first, QM_NAME("line")));
    if (starts_with(lines[index], indentation)) indentation = py::str("");
    lines[index] = indentation + lines[index] + py::str(DISABLE_COMMENT) + disable;

    py::object statement_indentation = get_indentation(qm::attr(node_first, QM_NAME("line")));
    if (!starts_with(lines[0], statement_indentation)) lines[0] = statement_indentation + lines[0];

    py::list suggestions;
    suggestions.append(span(start_line(node_first), start_line(qm::attr(node, QM_NAME("last_token"))),
                            py::str("\n").attr("join")(lines)));
    return suggestions;
}

// The formatted code, or a null object once the formatter's error is logged (the error itself is the
// message).
py::object format_or_log(py::object formatter, py::object code, py::object indentation) {
    try {
        return formatter("code"_a = code, "indentation"_a = indentation);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        logger().attr("error")(e.value());
        return py::object();
    }
}

py::object indentation_of(py::module_ m, py::handle node, bool indent) {
    if (!indent) return py::str("");
    return m.attr("get_indentation")(qm::attr(qm::attr(node, QM_NAME("first_token")), QM_NAME("line")));
}

// The code of the nodes fixers want added to the file, joined per end of the file.
struct NewCode {
    py::str prepend;
    py::str append;
};

NewCode new_nodes_code(py::object new_nodes, py::object formatter) {
    py::list prepend_suggestion, append_suggestion;
    py::handle import_class = QM_IMPORT("astroid.nodes", "Import");
    py::handle import_from_class = QM_IMPORT("astroid.nodes", "ImportFrom");
    for (py::handle new_node : new_nodes) {
        py::object new_code = new_node.attr("as_string")();
        py::object formatted;
        try {
            formatted = formatter("code"_a = new_code, "indentation"_a = "");
        } catch (py::error_already_set &e) {
            if (!qm::is_ordinary_error(e)) throw;
            qm::log_exception(logger(), "Failed to apply Black format to generated code.", e);
            continue;
        }
        if (qm::is_instance(new_node, import_class) || qm::is_instance(new_node, import_from_class))
            prepend_suggestion.append(formatted);
        else
            append_suggestion.append(formatted);
    }
    return {py::str("\n\n").attr("join")(prepend_suggestion), py::str("\n\n").attr("join")(append_suggestion)};
}

// The one physical line of the file that a one-line span at the token replaces. A token that runs
// over several lines (a triple-quoted text) carries all of them in its `line`; taking them whole
// would repeat the lines above in the file.
py::str physical_line(py::handle token, bool last) {
    py::list lines = qm::attr(token, QM_NAME("line")).attr("splitlines")(true);
    if (py::len(lines) == 0) return py::str("");
    return lines[last ? py::len(lines) - 1 : 0];
}

// Imports go before the file's first line, other nodes after its last line: into the span that
// already starts there, else into a span of their own.
void place_new_code(py::object atok, py::list suggestions, const NewCode &code) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object last_token = qm::attr(tree, QM_NAME("last_token"));
    py::object last_line = qm::attr(last_token, QM_NAME("end"))[py::int_(0)];
    py::str last_code = physical_line(last_token, true);
    py::int_ first_line(1);

    bool append_placed = py::len(code.append) == 0;
    bool prepend_placed = py::len(code.prepend) == 0;
    // Each end's code goes into the first span that starts on that end's line; a span that starts on
    // line 1 of a one-line file takes both.
    for (py::handle item : suggestions) {
        if (append_placed && prepend_placed) break;
        py::list suggestion = py::reinterpret_borrow<py::list>(item);
        py::object start = suggestion[0];
        if (!append_placed && start.equal(last_line)) {
            py::str delim(py::len(last_code) ? "\n\n" : "\n");
            suggestion[2] = py::object(suggestion[2]) + delim + code.append;
            append_placed = true;
        }
        if (!prepend_placed && start.equal(first_line)) {
            suggestion[2] = code.prepend + py::str("\n\n") + py::object(suggestion[2]);
            prepend_placed = true;
        }
    }
    if (!append_placed)
        suggestions.append(span(last_line, last_line, last_code + py::str("\n\n") + code.append));
    if (!prepend_placed) {
        py::str first_code = physical_line(qm::attr(tree, QM_NAME("first_token")), false);
        suggestions.insert(0, span(first_line, first_line, code.prepend + py::str("\n\n") + first_code));
    }
}

py::list get_suggestions_for_python(py::module_ m, py::object atok, py::object line, py::object message_ids,
                                    py::object code_style, py::object settings_modpath, bool indent) {
    py::object symbol_store = qm::import_package_module("checker").attr("message_id_symbol_store");
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object node = qm::import_package_module("helpers").attr("find_node_by_position")(tree, "line"_a = line);
    tree.attr("new_nodes") = py::list();
    tree.attr("replace_other_nodes") = py::list();
    if (node.is_none()) return py::list();
    if (contains(message_ids, constant("SKIP_LINE_ID")))
        return disable_line(m, atok, node, line, message_ids, symbol_store);

    py::tuple result = m.attr("get_suggestion_for_python")("atok"_a = atok, "node"_a = node,
                                                            "message_ids"_a = message_ids,
                                                            "settings_modpath"_a = settings_modpath);
    if (py::len(result) != 3) qm::raise(PyExc_ValueError, "the fix dispatch must answer three values");
    py::object start = result[0], end = result[1], suggestion = result[2];

    py::object comma_character_target = m.attr("get_comma_character_target")(qm::attr(atok, QM_NAME("text")));
    py::list suggestions;
    py::object formatter = py::module_::import("functools")
                               .attr("partial")(m.attr("format_code"), "code_style"_a = code_style,
                                                "comma_character_target"_a = comma_character_target);
    // A statement or changed node that cannot be formatted leaves nothing to suggest for the line.
    if (!suggestion.is_none()) {
        py::object formatted = format_or_log(formatter, suggestion, indentation_of(m, node, indent));
        if (!formatted) return py::list();
        suggestions.append(span(start, end, formatted));
    }
    for (py::handle replace_node : qm::attr(tree, QM_NAME("replace_other_nodes"))) {
        py::object new_code = replace_node.attr("as_string")();
        py::object formatted = format_or_log(formatter, new_code, indentation_of(m, replace_node, indent));
        if (!formatted) return py::list();
        suggestions.append(span(start_line(qm::attr(replace_node, QM_NAME("first_token"))),
                                start_line(qm::attr(replace_node, QM_NAME("last_token"))), formatted));
    }

    py::object new_nodes = qm::attr(tree, QM_NAME("new_nodes"));
    if (py::len(new_nodes) == 0) return suggestions;
    place_new_code(atok, suggestions, new_nodes_code(new_nodes, formatter));
    return suggestions;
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
}

}  // namespace suggest
