// Stands in for the advice renderer, which lies outside the analyser: one advice entry per record.
#include "qm/qm.hpp"

namespace {
namespace py = pybind11;
using namespace pybind11::literals;

// The readable text for a message id: the member of message_templates named after the id, or the
// record's own message when the id has no template.
py::object advice_text(py::handle templates, py::handle record) {
    py::object id = record.attr("get")("message-id");
    if (py::isinstance<py::str>(id)) {
        py::object text = qm::attr_or(templates, id, py::none());
        if (!text.is_none()) return text;
    }
    return record.attr("get")("message");
}

// The text of 1-based `line` in `code`, or "" when the line is not in it.
py::object source_line(py::handle code, py::handle line) {
    if (!py::isinstance<py::str>(code) || !py::isinstance<py::int_>(line)) return py::str("");
    py::list lines = code.attr("splitlines")();
    long index = line.cast<long>() - 1;
    if (index < 0 || index >= static_cast<long>(lines.size())) return py::str("");
    return lines[static_cast<size_t>(index)];
}

py::list render_message_centric_advice(py::iterable messages, py::object settings, py::object settings_modpath,
                                       py::object code_style, py::object code_reader) {
    py::object templates = qm::peer::message_templates::module();
    py::list advice;
    for (py::handle record : messages) {
        py::object path = record.attr("get")("path");
        py::object line = record.attr("get")("line");
        py::object code = code_reader.is_none() ? py::object(py::str("")) : code_reader(path);
        py::dict entry("message-id"_a = record.attr("get")("message-id"), "symbol"_a = record.attr("get")("symbol"),
                       "path"_a = path, "line"_a = line, "column"_a = record.attr("get")("column"),
                       "advice"_a = advice_text(templates, record), "code"_a = source_line(code, line));
        advice.append(entry);
    }
    return advice;
}

}  // namespace

PYBIND11_MODULE(render, m) {
    m.doc() =
        "Stands in for the advice renderer, a module outside the analyser: turns a snippet check's records into "
        "advice, one entry per record with its id, symbol, place, readable text and source line.";
    qm::def(m, "render_message_centric_advice", &render_message_centric_advice, py::arg("messages"),
            py::arg("settings"), py::arg("settings_modpath"), py::arg("code_style"), py::arg("code_reader"));
}
