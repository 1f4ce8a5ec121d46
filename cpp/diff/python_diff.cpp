// Review diffs of Python sources: the suggested fixes of one flagged line against the source lines
// around the statement it belongs to.
#include "diff.hpp"

namespace diff {
namespace {
using namespace pybind11::literals;

py::object start_line(py::handle token) { return qm::attr(token, QM_NAME("start"))[py::int_(0)]; }

bool is_endmarker(py::handle token) {
    py::object name = QM_IMPORT("token", "tok_name")[qm::attr(token, QM_NAME("type"))];
    return name.equal(py::str("ENDMARKER"));
}

// The token whose source line stands for line `number`: the one at its column 0 or the one just
// before, or the first token that starts on the line if that comes right after it.
py::object get_token_at_line(py::object atok, py::object number) {
    py::object token = atok.attr("get_token")(number, 0);
    // The end marker has no following token to look at.
    if (!start_line(token).equal(number) && !is_endmarker(token)) {
        py::object next_token = atok.attr("next_token")(token);
        if (start_line(next_token).equal(number)) token = next_token;
    }
    if (is_endmarker(token)) return py::none();
    return token;
}

// The text of a parsed file split at its line breaks. The diff of a line keeps them on the parsed file
// (whose text never changes), so that the diffs of many lines of one file do not each split the whole
// file again.
py::list text_lines(py::handle atok, bool keep) {
    py::object kept = qm::attr_or(atok, QM_NAME("text_lines"), py::none());
    if (PyList_CheckExact(kept.ptr())) return kept;
    py::list lines = py::str(qm::attr(atok, QM_NAME("text"))).attr("split")("\n");
    if (keep) py::setattr(atok, QM_NAME("text_lines"), lines);
    return lines;
}

// The source lines of the numbers, each as it reads in the file (trailing whitespace removed). A line
// is shown as itself, also a comment line or a line inside a text over several lines: showing the line
// of a nearby token instead would put lines in the listing that are not there. Numbers past the
// text, and the empty line after its last line break, get no row.
py::list get_python_code_for_lines(py::module_ m, py::object atok, py::object line_numbers) {
    (void)m;
    py::list listing;
    py::list numbers = py::module_::import("builtins").attr("sorted")(line_numbers);
    py::list lines = text_lines(atok, false);
    Py_ssize_t count = static_cast<Py_ssize_t>(lines.size());
    if (count > 0 && py::len(lines[count - 1]) == 0) --count;
    for (py::handle number : numbers) {
        Py_ssize_t n = number.cast<Py_ssize_t>();
        if (n < 1 || n > count) continue;
        py::list row;
        row.append(number);
        row.append(py::object(lines[n - 1]).attr("rstrip")());
        listing.append(row);
    }
    return listing;
}

// The suggestions for the line. A fix that cannot be computed (a statement nested too deeply for the
// printer or the formatter, a fixer failing on it) is a ValueError that says so, never the error of the
// library it met.
py::list line_suggestions(py::object atok, py::object line, py::object message_ids, py::object code_style,
                          py::object settings_modpath) {
    try {
        return qm::peer::suggest::get_suggestions_for_python()(
            "atok"_a = atok, "line"_a = line, "message_ids"_a = message_ids, "code_style"_a = code_style,
            "settings_modpath"_a = settings_modpath);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        qm::raise_cannot_fix("line " + py::str(line).cast<std::string>(), e);
    }
}

py::object get_diff_for_python(py::module_ m, py::object atok, py::object line, py::object message_ids,
                               py::object code_style, py::object settings_modpath) {
    qm::CurrentTrees trees;  // the modules the fixes infer through, as they are now
    py::object node = qm::peer::helpers::statement_on_line()(atok, line);
    py::list suggestions = line_suggestions(atok, line, message_ids, code_style, settings_modpath);

    // A line on which no statement lies (a comment, a blank line) has nothing to fix: it is shown
    // with its context, unchanged.
    py::object token_start = line, token_end = line;
    bool expand = true;
    if (!node.is_none()) {
        token_start = start_line(qm::attr(node, QM_NAME("first_token")));
        token_end = start_line(qm::attr(node, QM_NAME("last_token")));
        expand = token_start.equal(line);
    }
    py::int_ line_count(py::len(text_lines(atok, true)));
    py::list line_numbers = m.attr("get_diff_range")("token_start"_a = token_start, "token_end"_a = token_end,
                                                     "line_count"_a = line_count, "expand"_a = expand);
    // Lines that other spans start on (generated imports, other changed statements) are shown too.
    for (py::handle suggestion : suggestions) {
        py::object start = py::reinterpret_borrow<py::sequence>(suggestion)[0];
        if (!line_numbers.contains(start)) line_numbers.append(start);
    }

    py::object before = m.attr("get_python_code_for_lines")("atok"_a = atok, "line_numbers"_a = line_numbers);
    return m.attr("get_diff_before_after")("before"_a = before, "suggestions"_a = suggestions);
}

}  // namespace

void init_python_diff(py::module_ &m) {
    qm::def(m, "get_token_at_line", &get_token_at_line, py::arg("atok"), py::arg("number"));
    qm::def(
        m, "get_python_code_for_lines",
        [m](py::object atok, py::object line_numbers) { return get_python_code_for_lines(m, atok, line_numbers); },
        py::arg("atok"), py::arg("line_numbers"));
    qm::def(
        m, "get_diff_for_python",
        [m](qm::typed::TokenizedSource atok, qm::typed::Int line, qm::typed::Texts message_ids,
            qm::typed::Mapping code_style, qm::typed::Text settings_modpath) -> qm::typed::DiffLines {
            return get_diff_for_python(m, atok, line, message_ids, code_style, settings_modpath);
        },
        py::arg("atok"), py::arg("line"), py::arg("message_ids"), py::arg("code_style"), py::arg("settings_modpath"),
        "The lines around line `line` of a Python source (`atok`, its tokenized tree) before and after the "
        "fixes of `message_ids`, formatted with `code_style`, as (before, after), each a list of (line number, "
        "text). A line whose fix cannot be computed raises ValueError (\"Cannot fix ...\").");
}

}  // namespace diff
