// Detectors of the URL rules: which modules are URL configurations, and where `reverse_lazy` is
// evaluated late enough that `reverse` would serve.
#include "urls.hpp"

#include <vector>

namespace urls {

bool calls_bare_name(py::handle call, const char *name) {
    py::object func = qm::attr_or(call, QM_NAME("func"), py::none());
    return qm::is_instance(func, QM_NODE_CLASS("Name")) && text_equals(qm::attr(func, QM_NAME("name")), name);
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
    if (!qm::contains(module_node, QM_NAME("urlpatterns"))) return false;
    for (py::handle statement : qm::attr(module_node, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("ImportFrom"))) {
        py::object modname = qm::attr(statement, QM_NAME("modname"));
        if (text_equals(modname, "django.urls")) return imports_name(statement, "path");
        if (text_equals(modname, "django.conf.urls")) return imports_name(statement, "url");
    }
    return false;
}

namespace {

bool is_function_or_lambda(py::handle node) {
    return qm::is_instance(node, QM_NODE_CLASS("FunctionDef")) || qm::is_instance(node, QM_NODE_CLASS("Lambda"));
}

// True when `child` is (in) the body of the function or lambda `function`, which runs when it is
// called; its parameter defaults, annotations and decorators are evaluated where it is defined.
bool in_body_of(py::handle function, py::handle child) {
    py::object body = qm::attr(function, QM_NAME("body"));
    if (PyList_Check(body.ptr())) {
        for (py::handle statement : body)
            if (statement.ptr() == child.ptr()) return true;
        return false;
    }
    return body.ptr() == child.ptr();
}

// The innermost function or lambda whose body holds `node` (it runs when that is called), or the
// module when the module's import evaluates it: at module level, in class bodies, in `if`/`try`
// blocks, comprehensions, default values and decorators there.
py::object evaluation_scope(py::handle node) {
    py::object child = py::reinterpret_borrow<py::object>(node);
    for (;;) {
        py::object parent = qm::attr(child, QM_NAME("parent"));
        if (parent.is_none() || qm::is_instance(parent, QM_NODE_CLASS("Module"))) return parent;
        if (is_function_or_lambda(parent) && in_body_of(parent, child)) return parent;
        child = parent;
    }
}

bool is_function(py::handle node) { return qm::is_instance(node, QM_NODE_CLASS("FunctionDef")); }

bool is_method_named(py::handle function, const char *name) {
    return text_equals(qm::attr(function, QM_NAME("name")), name) &&
           qm::is_instance(qm::attr(function, QM_NAME("parent")), QM_NODE_CLASS("ClassDef"));
}

// A decorator such as `property`, `cached_property` or `functools.cached_property`.
bool is_decorated_as_property(py::handle function) {
    py::object decorators = qm::attr(function, QM_NAME("decorators"));
    if (decorators.is_none()) return false;
    for (py::handle decorator : qm::attr(decorators, QM_NAME("nodes"))) {
        py::object name = qm::attr_or(decorator, QM_NAME("attrname"), py::none());
        if (name.is_none()) name = qm::attr_or(decorator, QM_NAME("name"), py::none());
        if (PyUnicode_Check(name.ptr()) && py::cast<bool>(name.attr("endswith")("property"))) return true;
    }
    return false;
}

// A method that builds URL patterns: `get_urls` (admin sites, model admins, applications) or a `urls`
// property (which returns them to include()). Everything in it, at any depth, runs while the URL
// configuration that includes it is loaded, or after.
bool builds_url_patterns(py::handle function) {
    return is_method_named(function, "get_urls") ||
           (is_method_named(function, "urls") && is_decorated_as_property(function));
}

// The return statements of a function's own body (not those of the functions defined in it).
void own_returns(py::handle node, std::vector<py::object> &found) {
    for (py::handle child : qm::attr(node, QM_NAME("get_children"))()) {
        if (qm::is_instance(child, QM_NODE_CLASS("FunctionDef")) || qm::is_instance(child, QM_NODE_CLASS("Lambda")) ||
            qm::is_instance(child, QM_NODE_CLASS("ClassDef")))
            continue;
        if (qm::is_instance(child, QM_NODE_CLASS("Return"))) found.push_back(py::reinterpret_borrow<py::object>(child));
        own_returns(child, found);
    }
}

// The names a function binds by `def` directly in its body (its nested functions).
py::set nested_function_names(py::handle function) {
    py::set names;
    for (py::handle statement : qm::attr(function, QM_NAME("body")))
        if (is_function(statement)) names.add(qm::attr(statement, QM_NAME("name")));
    return names;
}

py::set parameter_names(py::handle function) {
    py::set names;
    for (py::handle argument : qm::attr(qm::attr(function, QM_NAME("args")), QM_NAME("arguments")))
        names.add(qm::attr(argument, QM_NAME("name")));
    return names;
}

bool is_name_in(py::handle node, const py::set &names) {
    return qm::is_instance(node, QM_NODE_CLASS("Name")) && names.contains(qm::attr(node, QM_NAME("name")));
}

// `X.as_view(...)(request)` hands the request to a class-based view: a view, not a decorator.
bool calls_as_view(py::handle call) {
    py::object func = qm::attr(call, QM_NAME("func"));
    return qm::is_instance(func, QM_NODE_CLASS("Attribute")) && text_equals(qm::attr(func, QM_NAME("attrname")), "as_view");
}

// A function whose own body runs when it is applied as a decorator (or called as a decorator
// factory, or as a factory of views): it returns a function it defines itself (`return wrapper`,
// `return wraps(view)(wrapper)`), or it returns a decorator made by a factory applied to one of its
// own parameters (`return user_passes_test(test, login_url=...)(view)`).
bool is_decorator_shaped(py::handle function) {
    std::vector<py::object> returns;
    own_returns(function, returns);
    if (returns.empty()) return false;
    py::set nested = nested_function_names(function);
    py::set parameters = parameter_names(function);
    for (const py::object &statement : returns) {
        py::object value = qm::attr(statement, QM_NAME("value"));
        if (value.is_none()) continue;
        if (is_name_in(value, nested)) return true;
        if (!qm::is_instance(value, QM_NODE_CLASS("Call"))) continue;
        // A call that takes one of the function's own nested functions: wraps(view)(wrapper),
        // update_wrapper(wrapper, view), csrf_exempt(wrapper).
        for (py::handle name : qm::attr(value, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Name")))
            if (is_name_in(name, nested)) return true;
        py::object callee = qm::attr(value, QM_NAME("func"));
        if (!qm::is_instance(callee, QM_NODE_CLASS("Call")) || calls_as_view(callee)) continue;
        for (py::handle argument : qm::attr(value, QM_NAME("args")))
            if (is_name_in(argument, parameters)) return true;
    }
    return false;
}

// A function defined at module level that its own module applies as a decorator (`@name`,
// `@name(...)`) or calls while the module is imported (at module level, in a class body, in a default
// value): its body runs while the module is loaded.
bool is_applied_at_import(py::handle function) {
    py::object module = qm::attr(function, QM_NAME("root"))();
    if (qm::attr(function, QM_NAME("parent")).ptr() != module.ptr()) return false;
    py::object name = qm::attr(function, QM_NAME("name"));
    for (py::handle reference : qm::attr(module, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Name"))) {
        if (!qm::attr(reference, QM_NAME("name")).equal(name)) continue;
        py::object parent = qm::attr(reference, QM_NAME("parent"));
        bool called = qm::is_instance(parent, QM_NODE_CLASS("Call")) && qm::attr(parent, QM_NAME("func")).ptr() == reference.ptr();
        bool decorator = qm::is_instance(parent, QM_NODE_CLASS("Decorators"));
        if (!called && !decorator) continue;
        if (qm::is_instance(evaluation_scope(reference), QM_NODE_CLASS("Module"))) return true;
    }
    return false;
}

// Whether code in the body of `function` (a function or lambda) runs while URL patterns are built:
// in a method that builds them (at any depth), in a function run when it decorates views or makes
// them, or in a function its module applies or calls at import.
bool runs_while_urls_are_built(py::object function) {
    for (py::object outer = function; !outer.is_none() && !qm::is_instance(outer, QM_NODE_CLASS("Module"));
         outer = evaluation_scope(outer))
        if (is_function(outer) && builds_url_patterns(outer)) return true;
    return is_function(function) && (is_decorator_shaped(function) || is_applied_at_import(function));
}

}  // namespace

// Evaluated at import time (module level, a class body there, a default value or decorator of a
// function defined there, a comprehension there) or while URL patterns are built: false. Evaluated
// later: true. Not a bare `reverse_lazy(...)`: none.
py::object is_misusing_reverse_lazy(py::handle call_node) {
    if (!calls_bare_name(call_node, "reverse_lazy")) return py::none();
    py::object scope = evaluation_scope(call_node);
    if (scope.is_none() || qm::is_instance(scope, QM_NODE_CLASS("Module"))) return py::bool_(false);
    // While the URL configuration is being loaded, reverse() cannot resolve anything yet.
    return py::bool_(!runs_while_urls_are_built(scope));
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
