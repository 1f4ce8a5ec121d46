// Detectors of the URL rules: which modules are URL configurations, and where `reverse_lazy` is
// evaluated late enough that `reverse` would serve.
#include "urls.hpp"

namespace urls {

bool calls_bare_name(py::handle call, const char *name) {
    py::object func = qm::attr_or(call, QM_NAME("func"), py::none());
    return qm::is_instance(func, NODE_CLASS("Name")) && text_equals(qm::attr(func, QM_NAME("name")), name);
}

namespace {

bool imports_name(py::handle import_from, const char *name) {
    for (py::handle entry : qm::attr(import_from, QM_NAME("names")))
        if (text_equals(py::reinterpret_borrow<py::tuple>(entry)[0], name)) return true;
    return false;
}

}  // namespace

// A module binding `urlpatterns` whose first from-import of Django's URL modules brings `path`
// (django.urls) or `url` (django.conf.urls).
bool is_urls_module(py::handle module_node) {
    int binds = PySequence_Contains(module_node.ptr(), QM_NAME("urlpatterns").ptr());
    if (binds < 0) throw py::error_already_set();
    if (!binds) return false;
    for (py::handle statement : qm::attr(module_node, QM_NAME("nodes_of_class"))(NODE_CLASS("ImportFrom"))) {
        py::object modname = qm::attr(statement, QM_NAME("modname"));
        if (text_equals(modname, "django.urls")) return imports_name(statement, "path");
        if (text_equals(modname, "django.conf.urls")) return imports_name(statement, "url");
    }
    return false;
}

// Evaluated at import time (module level, a module-level class body, a default value of a function
// or method defined there): false. Evaluated later: true. Not a bare `reverse_lazy(...)`: none.
py::object is_misusing_reverse_lazy(py::handle call_node) {
    if (!calls_bare_name(call_node, "reverse_lazy")) return py::none();
    py::object scope = qm::attr(call_node, QM_NAME("scope"))();
    // A parameter's default value is evaluated where the function is defined.
    if (qm::is_instance(qm::attr(call_node, QM_NAME("parent")), NODE_CLASS("Arguments")))
        scope = qm::attr(scope, QM_NAME("parent"));
    if (qm::is_instance(scope, NODE_CLASS("ClassDef"))) scope = qm::attr(scope, QM_NAME("parent"));
    return py::bool_(!qm::is_instance(scope, NODE_CLASS("Module")));
}

void init_detectors(py::module_ &m) {
    qm::def(m, "is_urls_module",
            [](py::object module_node) {
                py::object answer = or_no_finding([&] { return py::object(py::bool_(is_urls_module(module_node))); });
                return answer ? answer : py::object(py::bool_(false));
            },
            py::arg("module_node"), "True when the module is a URL configuration module.");
    qm::def(m, "is_misusing_reverse_lazy",
            [](py::object call_node) {
                py::object answer = or_no_finding([&] { return is_misusing_reverse_lazy(call_node); });
                return answer ? answer : py::none();
            },
            py::arg("call_node"),
            "None when the call is no bare reverse_lazy call, else whether reverse would serve.");
}

}  // namespace urls
