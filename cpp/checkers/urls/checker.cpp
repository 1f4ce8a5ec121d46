// Message ids and the lint engine checker of the URL rules: URL names declared twice in one URL
// configuration module (C6001), `reverse_lazy` where `reverse` would serve (C6002).
#include "urls.hpp"

namespace urls {
using namespace pybind11::literals;

namespace {

constexpr qm::Message MESSAGES[] = {
    {"C6001", "non-unique-url-name", "Non unique URL name"},
    {"C6002", "reverse-lazy-misuse", "Using reverse_lazy when reverse would be better"},
};

py::object node_value(py::handle node) { return qm::peer::helpers::astroid_node_to_value()(node); }

// The URL-module answer walks the module's whole tree: once per module.
bool in_urls_module(py::handle self, py::handle node) {
    return qm::per_module_answer(self, node, QM_NAME("_urls_module"), [](py::handle module) { return is_urls_module(module); });
}

bool declares_url(py::handle call) {
    return calls_bare_name(call, "path") || calls_bare_name(call, "re_path") || calls_bare_name(call, "url");
}

// The route's node: the first positional argument, else the last `route=` or `regex=` keyword's
// value; null when the call has neither.
py::object route_node(py::handle call, py::handle keywords) {
    py::object args = qm::attr_or(call, QM_NAME("args"), py::none());
    if (!args.is_none() && py::len(args) > 0) return args[py::int_(0)];
    py::object route;
    for (py::handle keyword : keywords) {
        py::object arg = qm::attr_or(keyword, QM_NAME("arg"), py::none());
        if (text_equals(arg, "route") || text_equals(arg, "regex")) route = qm::attr(keyword, QM_NAME("value"));
    }
    return route;
}

// The class names of the route's converters, in parameter order, as the list's display text;
// null when Django rejects the route (or fails on it otherwise: the call is then left unchecked).
py::object converter_names(py::handle route) {
    py::object converters;
    try {
        py::tuple converted = QM_IMPORT("django.urls.resolvers", "_route_to_regex")(route);
        converters = converted[1];
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return py::object();
    }
    py::list names;
    for (py::handle converter : qm::attr(converters, QM_NAME("values"))())
        names.append(qm::attr(qm::attr(converter, QM_NAME("__class__")), QM_NAME("__name__")));
    return py::str(names);
}

void visit_module(py::object self, py::object /*node*/) { py::setattr(self, QM_NAME("urls"), py::set()); }

// The key of one `name=` keyword of a URL declaration: null when that keyword is not checked, none when
// Django rejects the route, which ends the check of the whole call.
py::object url_key(py::handle call, py::handle keywords, py::handle keyword, py::object &name) {
    name = node_value(qm::attr(keyword, QM_NAME("value")));
    if (name.is_none()) return py::object();
    py::object route = route_node(call, keywords);
    if (!route) return py::object();
    py::object route_text = node_value(route);
    if (!PyUnicode_Check(route_text.ptr())) return py::object();
    py::object converters = converter_names(route_text);
    if (!converters) return py::none();
    return py::str(py::str(name).cast<std::string>() + ":" + converters.cast<std::string>());
}

void check_url_unique(py::object self, py::object node) {
    py::object keywords = or_else(
        [&]() -> py::object {
            if (!declares_url(node)) return py::object();
            py::object keywords = qm::attr_or(node, QM_NAME("keywords"), py::none());
            return keywords.is_none() || !truthy(keywords) ? py::object() : py::list(keywords);
        },
        py::object());
    if (!keywords) return;
    for (py::handle keyword : keywords) {
        if (!text_equals(qm::attr_or(keyword, QM_NAME("arg"), py::none()), "name")) continue;
        py::object name;
        py::object key = or_else([&] { return url_key(node, keywords, keyword, name); }, py::object());
        if (!key) continue;
        if (key.is_none()) return;
        py::object seen = qm::attr_or(self, QM_NAME("urls"), py::none());
        if (seen.is_none()) {
            seen = py::set();
            py::setattr(self, QM_NAME("urls"), seen);
        }
        if (seen.contains(key))
            report(self, "C6001", node, py::dict("name"_a = name));
        else
            seen.attr("add")(key);
    }
}

void visit_call(py::object self, py::object node) {
    // The cheap shape test first; the module test is the same whatever the order.
    bool in_urls = false;
    qm::hook_step([&] { in_urls = declares_url(node) && in_urls_module(self, node); });
    if (in_urls) check_url_unique(self, node);
    qm::hook_step([&] {
        if (!found(is_misusing_reverse_lazy(node))) return;
        py::object signature = qm::attr(node, QM_NAME("as_string"))().attr("replace")("reverse_lazy", "");
        report(self, "C6002", node, py::dict("signature"_a = signature));
    });
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_checker(
        m, "urls", MESSAGES, qm::option_table({}),
        {
            qm::hook("visit_module", &visit_module),
            qm::hook("visit_call", &visit_call),
            qm::hook("check_url_unique", &check_url_unique),
        });
}

}  // namespace urls
