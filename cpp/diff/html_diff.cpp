// Review diffs of templates: the static-tag fixes of the lines around a flagged line, with the load
// line they need, against the template's lines.
#include "diff.hpp"

namespace diff {
namespace {
using namespace pybind11::literals;

py::list get_html_code_for_lines(py::object source_lines, py::object line_numbers) {
    py::list listing;
    Py_ssize_t line_total = py::len(source_lines);
    for (py::handle number : line_numbers) {
        Py_ssize_t index = number.cast<Py_ssize_t>() - 1;
        // Lines count from 1: a smaller number must not wrap round to the end of the template.
        if (index < 0) qm::raise(PyExc_IndexError, "line numbers start at 1");
        if (index >= line_total) break;
        py::list row;
        row.append(number);
        row.append(py::object(source_lines[py::int_(index)]).attr("rstrip")());
        listing.append(row);
    }
    return listing;
}

py::object get_diff_for_html(py::module_ m, py::object source_lines, py::object line, py::object message_ids,
                             py::object settings) {
    qm::SerialisedCall call;  // one call at a time, as every entry function
    py::list line_numbers = m.attr("get_diff_range")("token_start"_a = line, "token_end"_a = line,
                                                     "line_count"_a = py::len(source_lines));
    py::object before = m.attr("get_html_code_for_lines")("source_lines"_a = source_lines, "line_numbers"_a = line_numbers);
    // Every line of the range is fixed, not only the flagged one, so the after listing shows the
    // context as it would read once the whole template is fixed.
    py::list suggestions;
    for (py::handle number : line_numbers) {
        py::object spans = qm::peer::suggest::get_suggestions_for_html()(
            "code_lines"_a = source_lines, "line"_a = number, "message_ids"_a = message_ids, "settings"_a = settings);
        for (py::handle span : spans) suggestions.append(span);
    }
    return m.attr("get_diff_before_after")("before"_a = before, "suggestions"_a = suggestions);
}

}  // namespace

void init_html_diff(py::module_ &m) {
    qm::def(m, "get_html_code_for_lines", &get_html_code_for_lines, py::arg("source_lines"), py::arg("line_numbers"));
    qm::def(
        m, "get_diff_for_html",
        [m](qm::typed::SourceLines source_lines, qm::typed::Int line, qm::typed::Texts message_ids,
            qm::typed::Mapping settings) -> qm::typed::DiffLines {
            return get_diff_for_html(m, source_lines, line, message_ids, settings);
        },
        py::arg("source_lines"), py::arg("line"), py::arg("message_ids"), py::arg("settings"),
        "The lines around line `line` of a template (`source_lines`, its text's lines) before and after the "
        "fixes of `message_ids`, as (before, after), each a list of (line number, text).");
}

}  // namespace diff
