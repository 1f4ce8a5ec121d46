// The template checker: an HTML tokenizer whose start-tag callback dispatches to visit_<tag> hooks,
// collecting template-form message records file by file.
#include "templates.hpp"

namespace templates {
namespace {
using namespace pybind11::literals;

const std::initializer_list<qm::Message> MESSAGES = {
    {"C7000", "hard-coded-url", "Check if hard-coded url is used in template"},
    {"C7001", "hard-coded-static-url", "Check if hard-coded static url is used in template"},
};

// The whole text of a template, read in the platform's default encoding with newline translation.
py::object read_text(py::handle path) {
    py::object file = QM_IMPORT("builtins", "open")(path);
    py::object text;
    try {
        text = file.attr("read")();
    } catch (py::error_already_set &) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return text;
}

void check(py::object self, py::iterable files) {
    py::list messages;
    self.attr("messages") = messages;
    for (py::handle path : files) {
        self.attr("current_file_path") = path;
        py::object text;
        try {
            text = read_text(path);
        } catch (py::error_already_set &e) {
            // A template that is not valid text in the default encoding is skipped silently.
            if (e.matches(PyExc_UnicodeDecodeError)) continue;
            throw;
        }
        self.attr("feed")(text);
        self.attr("reset")();
    }
}

void add_one_message(py::object self, py::object code, py::object args) {
    if (args.is_none()) args = py::dict();
    py::tuple position = self.attr("getpos")();
    py::object entry = self.attr("msgs")[code];
    py::object template_ = entry[py::int_(0)];
    // The template's own `%`: a context_string gives back the arguments mapping itself.
    PyObject *message_ptr = PyNumber_Remainder(template_.ptr(), args.ptr());
    if (!message_ptr) throw py::error_already_set();
    py::object message = py::reinterpret_steal<py::object>(message_ptr);
    py::dict record;
    record["path"] = self.attr("current_file_path");
    record["line"] = position[0];
    record["message"] = message;
    record["type"] = py::none();
    record["column"] = position[1];
    record["module"] = py::none();
    record["symbol"] = py::none();
    record["hint"] = py::none();
    record["message-id"] = code;
    self.attr("messages").attr("append")(record);
}

void add_message(py::object self, py::object code, py::object args) {
    if (args.is_none()) args = py::dict();
    self.attr("add_one_message")(code, "args"_a = args);
}

void handle_starttag(py::object self, py::str tag, py::object attrs) {
    py::str hook_name = py::str("visit_") + tag;
    py::object hook = qm::attr_or(self, hook_name, py::none());
    if (!hook.is_none()) hook(attrs);
}

py::object make_base_template_checker(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] =
        "Template checker base: reads templates, feeds them to the HTML tokenizer and dispatches each start tag "
        "to the hook visit_<tag>; hooks report through add_message.";
    ns["check"] = qm::method("check", &check, py::arg("self"), py::arg("files"));
    ns["add_message"] =
        qm::method("add_message", &add_message, py::arg("self"), py::arg("code"), py::arg("args") = py::none());
    ns["add_one_message"] = qm::method("add_one_message", &add_one_message, py::arg("self"), py::arg("code"),
                                       py::arg("args") = py::none());
    ns["handle_starttag"] =
        qm::method("handle_starttag", &handle_starttag, py::arg("self"), py::arg("tag"), py::arg("attrs"));
    return qm::make_class(m, "BaseTemplateChecker", py::make_tuple(QM_IMPORT("html.parser", "HTMLParser")), ns);
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    py::object base = make_base_template_checker(m);
    py::dict ns;
    ns["__doc__"] = "Hard-coded URLs and static URLs in HTML templates.";
    ns["msgs"] = qm::message_table(MESSAGES);
    qm::make_class(m, "Checker", py::make_tuple(base), ns);
}

}  // namespace templates
