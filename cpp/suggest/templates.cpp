// Suggestions for one flagged line of a Django template: the line as the template rules' text fix
// rewrites it and, when the fix brings in the static tag, the `{% load static %}` tag the template
// then needs, unless a load of the tag library stands before the first static tag the fix writes:
// Django parses a template from the top, so a load further down is not in effect there. The load tag
// goes on a line of its own after the extends tag, or right after it when that tag ends on the
// flagged line, or at the top. No static tag is suggested above the end of an extends tag.
#include "suggest.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "checkers/templates/fixes.hpp"

namespace suggest {
namespace {
using namespace pybind11::literals;

const char *const LOAD_STATIC_LINE = "{% load static %}\n";

// Whether a load tag's arguments make `static` available: `{% load static %}` or `{% load i18n static %}`
// (libraries), `{% load static from static %}` (tags of a library), and the former `staticfiles` library.
bool loads_static_tag(const std::vector<std::string> &arguments) {
    auto is_library = [](const std::string &name) { return name == "static" || name == "staticfiles"; };
    size_t count = arguments.size();
    if (count >= 3 && arguments[count - 2] == "from")
        return is_library(arguments[count - 1]) &&
               std::find(arguments.begin(), arguments.end() - 2, "static") != arguments.end() - 2;
    return std::any_of(arguments.begin(), arguments.end(), is_library);
}

std::vector<std::string> tag_words(py::handle token) {
    std::vector<std::string> words;
    for (py::handle word : token.attr("split_contents")()) words.push_back(py::str(word));
    return words;
}

py::object get_indentation(py::str code) {
    Py_ssize_t size = PyUnicode_GetLength(code.ptr());
    Py_ssize_t rest = PyUnicode_GetLength(py::str(code.attr("lstrip")()).ptr());
    return code[py::slice(0, size - rest, 1)];
}

py::object read_code_line(py::object code_lines, py::int_ line_number) {
    Py_ssize_t index = py::cast<Py_ssize_t>(line_number) - 1;
    // Lines count from 1: a smaller number must not wrap round to the end of the template.
    if (index < 0) qm::raise(PyExc_IndexError, "line numbers start at 1");
    py::str maybe_indented_line = code_lines[py::int_(index)];
    py::object indentation = get_indentation(maybe_indented_line);
    Py_ssize_t indentation_index_end = PyUnicode_GetLength(indentation.ptr());
    py::object code = maybe_indented_line[py::slice(indentation_index_end, PyUnicode_GetLength(maybe_indented_line.ptr()), 1)];
    return py::make_tuple(code, indentation);
}

py::object get_suggestion_for_html(py::object code, py::object message_ids, py::object settings) {
    if (py::bool_(py::object(settings["STATIC_URL"]))) {
        py::object visitor = qm::peer::templates::build_transformer_visitor()("message_ids"_a = message_ids,
                                                                               "settings"_a = settings);
        code = visitor.attr("visit")(code);
    }
    return code.attr("strip")();
}

py::object normalize_django_template(py::object template_content) {
    return QM_IMPORT("re", "sub")(R"(\s+)", " ", template_content);
}

// The offset in `content` just past the "%}" that closes the extends tag, the text's length when the
// tag is never closed, or -1 when the template has no extends tag.
Py_ssize_t extends_tag_end(py::str content) {
    py::object match = QM_IMPORT("re", "search")(R"(\{%\s*extends\b)", content);
    if (match.is_none()) return -1;
    Py_ssize_t end = py::cast<Py_ssize_t>(content.attr("find")("%}", match.attr("end")()));
    return end < 0 ? static_cast<Py_ssize_t>(py::len(content)) : end + 2;
}

// The 1-based line of an offset in `content`.
Py_ssize_t line_of_offset(py::str content, Py_ssize_t offset) {
    return py::cast<Py_ssize_t>(content.attr("count")("\n", 0, offset)) + 1;
}

// Whether a load of the static tag library ends at or before `offset` in `content`, so that it is in
// effect there. The template is read as Django's lexer reads it: a tag never spans a line end, and a
// load inside a `{# #}` comment or a verbatim block is text; a load between `{% comment %}` and
// `{% endcomment %}` is skipped by the parser.
bool static_loaded_before(py::str content, Py_ssize_t offset) {
    py::object block = QM_IMPORT("django.template.base", "TokenType").attr("BLOCK");
    bool in_comment = false;
    for (py::handle token : QM_IMPORT("django.template.base", "DebugLexer")(content).attr("tokenize")()) {
        if (py::cast<Py_ssize_t>(token.attr("position")[py::int_(1)]) > offset) return false;
        if (!py::object(token.attr("token_type")).is(block)) continue;
        std::vector<std::string> words = tag_words(token);
        if (words.empty()) continue;
        if (in_comment) {
            in_comment = words[0] != "endcomment";
        } else if (words[0] == "comment") {
            in_comment = true;
        } else if (words[0] == "load" && loads_static_tag({words.begin() + 1, words.end()})) {
            return true;
        }
    }
    return false;
}

// The index of the line the load tag goes before: the line after the one the extends tag ends on
// (Django wants the extends tag first), else the first line.
Py_ssize_t load_line_index(py::str content) {
    Py_ssize_t end = extends_tag_end(content);
    return end < 0 ? 0 : line_of_offset(content, end);
}

// The index of the line the load tag goes before (see load_line_index), or None when the template
// loads the tag library anywhere.
py::object get_staticfile_template_tag_insertion_point(py::object content) {
    if (static_loaded_before(content, PY_SSIZE_T_MAX)) return py::none();
    return py::int_(load_line_index(content));
}

py::object get_staticfile_template_tag_insertion_point_and_current(py::object code_lines) {
    py::object insertion_point = get_staticfile_template_tag_insertion_point(py::str("").attr("join")(code_lines));
    if (insertion_point.is_none() || insertion_point.cast<Py_ssize_t>() >= static_cast<Py_ssize_t>(py::len(code_lines)))
        return py::make_tuple(insertion_point, py::none());
    return py::make_tuple(insertion_point, code_lines[insertion_point].attr("strip")());
}

py::str without_line_end(py::object line) { return line.attr("rstrip")("\r\n"); }

// Where the extends tag ends relative to flagged line `number` of the template, for the static-tag fix:
// the column just past the tag on that line (the load tag goes there), 0 when the tag ends above the
// line or there is none, -1 when the line lies above the tag's end (Django wants the extends tag before
// every other tag, so a static tag there cannot be loaded).
Py_ssize_t extends_column_on_line(py::str content, Py_ssize_t number) {
    Py_ssize_t end = extends_tag_end(content);
    if (end < 0) return 0;
    Py_ssize_t end_line = line_of_offset(content, end);
    if (number > end_line) return 0;
    if (number < end_line) return -1;
    Py_ssize_t line_start = py::cast<Py_ssize_t>(content.attr("rfind")("\n", 0, end)) + 1;
    return end - line_start;
}

// The fixed flagged line when it shares its line with the end of the extends tag: the load tag (when
// needed) right after the extends tag, or None when the fix changed the line before the tag's end.
py::object fix_on_extends_line(py::str original, py::str fixed, Py_ssize_t column, bool load_needed) {
    py::str head = fixed[py::slice(0, column, 1)];
    if (!head.equal(original[py::slice(0, column, 1)])) return py::none();
    if (!load_needed) return std::move(fixed);
    py::str rest = fixed[py::slice(column, PY_SSIZE_T_MAX, 1)];
    return head + py::str(LOAD_STATIC_LINE).attr("rstrip")("\n") + rest;
}

// The offset in the template's text at which `fixed`, the rewritten flagged line `number`, first
// differs from the line as it stands: where the first static tag of the fix goes.
Py_ssize_t first_change_offset(py::object code_lines, Py_ssize_t number, py::str original, py::str fixed) {
    Py_ssize_t offset = 0;
    for (Py_ssize_t index = 0; index < number - 1; ++index) offset += static_cast<Py_ssize_t>(py::len(code_lines[py::int_(index)]));
    Py_ssize_t common = 0, shorter = static_cast<Py_ssize_t>(std::min(py::len(original), py::len(fixed)));
    while (common < shorter &&
           PyUnicode_ReadChar(original.ptr(), common) == PyUnicode_ReadChar(fixed.ptr(), common))
        ++common;
    return offset + common;
}

py::list get_suggestions_for_html(py::object code_lines, py::int_ line, py::object message_ids, py::object settings) {
    py::list suggestions;
    Py_ssize_t number = py::cast<Py_ssize_t>(line);
    if (number < 1) return suggestions;  // lines count from 1
    py::tuple read = read_code_line(code_lines, line);
    py::object code_line = read[0], indentation = read[1];
    py::object suggestion = get_suggestion_for_html(code_line, message_ids, settings);
    if (suggestion.attr("strip")().equal(code_line.attr("strip")())) return suggestions;
    py::str fixed = indentation + suggestion;

    if (!qm::contains(message_ids, py::str(::templates::STATIC_URL_FIX.id))) {
        suggestions.append(py::make_tuple(line, line, fixed));
        return suggestions;
    }
    py::str content = py::str("").attr("join")(code_lines);
    Py_ssize_t column = extends_column_on_line(content, number);
    if (column < 0) return suggestions;
    py::str original = without_line_end(code_lines[py::int_(number - 1)]);
    bool load_needed = !static_loaded_before(content, first_change_offset(code_lines, number, original, fixed));
    if (column > 0) {
        py::object block = fix_on_extends_line(original, fixed, column, load_needed);
        if (!block.is_none()) suggestions.append(py::make_tuple(line, line, block));
        return suggestions;
    }
    if (!load_needed) {
        suggestions.append(py::make_tuple(line, line, fixed));
        return suggestions;
    }
    // The load tag goes on a line of its own before line `at` (1-based), which keeps its own text;
    // when that is the flagged line, one block holds both.
    Py_ssize_t at = load_line_index(content) + 1;
    py::str current = at == number ? fixed : without_line_end(code_lines[py::int_(at - 1)]);
    py::str block = py::str(LOAD_STATIC_LINE) + current;
    if (at == number) {
        suggestions.append(py::make_tuple(line, line, block));
    } else {
        suggestions.append(py::make_tuple(line, line, fixed));
        suggestions.append(py::make_tuple(py::int_(at), py::int_(at), block));
    }
    return suggestions;
}

}  // namespace

void init_templates(py::module_ &m) {
    qm::def(m, "get_suggestions_for_html", &get_suggestions_for_html, py::arg("code_lines"), py::arg("line"),
            py::arg("message_ids"), py::arg("settings"));
    qm::def(m, "get_suggestion_for_html", &get_suggestion_for_html, py::arg("code"), py::arg("message_ids"),
            py::arg("settings"));
    qm::def(m, "read_code_line", &read_code_line, py::arg("code_lines"), py::arg("line_number"));
    qm::def(m, "get_indentation", &get_indentation, py::arg("code"));
    qm::def(m, "normalize_django_template", &normalize_django_template, py::arg("template_content"));
    qm::def(m, "get_staticfile_template_tag_insertion_point", &get_staticfile_template_tag_insertion_point,
            py::arg("content"));
    qm::def(m, "get_staticfile_template_tag_insertion_point_and_current",
            &get_staticfile_template_tag_insertion_point_and_current, py::arg("code_lines"));
}

}  // namespace suggest
