// The template checker: an HTML tokenizer whose start-tag callback dispatches to visit_<tag> hooks,
// collecting template-form message records file by file.
#include "templates.hpp"

#include <vector>

namespace templates {
namespace {
using namespace pybind11::literals;

constexpr qm::Message MESSAGES[] = {
    {"C7000", "hard-coded-url", "Check if hard-coded url is used in template"},
    {"C7001", "hard-coded-static-url", "Check if hard-coded static url is used in template"},
};

// A root-relative address written into the template: "/about/", "/static/site.css". The bare "/",
// protocol-relative "//host/..." addresses, addresses with a scheme, relative paths and template
// expressions ("{% static ... %}", "{{ url }}") are not.
bool is_hardcoded_path(py::handle value) {
    // Read by code point, so any text (lone surrogates included) is judged without re-encoding it.
    if (!PyUnicode_Check(value.ptr())) return false;
    Py_ssize_t length = PyUnicode_GetLength(value.ptr());
    if (length < 2) return false;  // "" and "/" are not addresses of a page or a file
    return PyUnicode_ReadChar(value.ptr(), 0) == '/' && PyUnicode_ReadChar(value.ptr(), 1) != '/';
}

// The values of every `attribute` pair of a start tag that hold a hard-coded path, in attribute order
// (duplicate attributes each count).
std::vector<py::object> hardcoded_values(py::handle attrs, const char *attribute) {
    std::vector<py::object> values;
    py::str wanted(attribute);
    for (py::handle pair : attrs) {
        py::object name = pair[py::int_(0)];
        py::object value = pair[py::int_(1)];
        if (name.equal(wanted) && is_hardcoded_path(value)) values.push_back(value);
    }
    return values;
}

// <a href="/about/">: a link to one of the site's own pages written out instead of resolved.
void visit_a(py::object self, py::object attrs) {
    for (size_t i = 0, n = hardcoded_values(attrs, "href").size(); i < n; ++i) qm::report(self, "C7000", py::dict());
}

void report_static_urls(py::object self, py::handle attrs, const char *attribute) {
    for (const py::object &value : hardcoded_values(attrs, attribute))
        qm::report(self, "C7001", py::dict("path"_a = value));
}

// <link href="/static/site.css">: a stylesheet or icon address written out instead of the static tag.
void visit_link(py::object self, py::object attrs) { report_static_urls(self, attrs, "href"); }

// <img src="/static/logo.png"> and the other elements that load a resource through `src`.
void visit_element_with_src(py::object self, py::object attrs) { report_static_urls(self, attrs, "src"); }

// The whole text of a template as Django reads it: UTF-8, whatever the platform's encoding, with
// newline translation. Only a regular file is opened: any other kind of file is an error, never a
// wait on a named pipe.
py::object read_text(py::handle path) { return qm::read_regular_file(path, py::none(), qm::TEMPLATE_ENCODING); }

// The record of a template that cannot be checked at all, as the lint gives one for a module it
// cannot read: a fatal message (F0001) on its first line saying why.
py::dict unchecked_template_record(py::handle path, const std::string &why) {
    py::dict record;
    record["path"] = path;
    record["line"] = 1;
    record["message"] = "Unable to check template " + py::repr(path).cast<std::string>() + ": " + why;
    record["type"] = "fatal";
    record["column"] = 0;
    record["module"] = py::none();
    record["symbol"] = "fatal";
    record["hint"] = py::none();
    record["message-id"] = "F0001";
    return record;
}

// The text of a template, or null once a template that cannot be read (no permission) or decoded
// (binary, or text in another encoding) has its record: the other templates are still checked.
py::object text_or_record(py::object self, py::handle path) {
    try {
        return read_text(path);
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_UnicodeDecodeError))
            self.attr("messages").attr("append")(
                unchecked_template_record(path, "it is not UTF-8 text, as Django reads templates: " + qm::describe(e)));
        else if (e.matches(PyExc_PermissionError))
            self.attr("messages").attr("append")(unchecked_template_record(path, "it cannot be read: " + qm::describe(e)));
        else
            throw;
        return py::object();
    }
}

void check(py::object self, py::iterable files) {
    py::list messages;
    self.attr("messages") = messages;
    for (py::handle path : files) {
        self.attr("current_file_path") = path;
        py::object text = text_or_record(self, path);
        if (!text) continue;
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
        qm::method("handle_starttag", &dispatch_starttag, py::arg("self"), py::arg("tag"), py::arg("attrs"));
    return qm::make_class(m, "BaseTemplateChecker", py::make_tuple(QM_IMPORT("html.parser", "HTMLParser")), ns);
}

}  // namespace

void dispatch_starttag(py::object self, py::str tag, py::object attrs) {
    py::str hook_name = py::str("visit_") + tag;
    py::object hook = qm::attr_or(self, hook_name, py::none());
    if (!hook.is_none()) hook(attrs);
}

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    py::object base = make_base_template_checker(m);
    py::dict ns;
    ns["__doc__"] = "Hard-coded URLs and static URLs in HTML templates.";
    ns["msgs"] = qm::message_table(MESSAGES);
    ns["visit_a"] = qm::method("visit_a", &visit_a, py::arg("self"), py::arg("attrs"));
    ns["visit_link"] = qm::method("visit_link", &visit_link, py::arg("self"), py::arg("attrs"));
    py::object src_hook =
        qm::method("visit_element_with_src", &visit_element_with_src, py::arg("self"), py::arg("attrs"));
    for (const char *name : SRC_HOOK_NAMES) ns[name] = src_hook;
    qm::make_class(m, "Checker", py::make_tuple(base), ns);
    qm::def(m, "is_hardcoded_path", [](py::object value) { return is_hardcoded_path(value); }, py::arg("value"));
}

}  // namespace templates
