// Detectors of the URL rules: which modules are URL configurations, and where `reverse_lazy` is
// evaluated late enough that `reverse` would serve.
#include "urls.hpp"

#include <algorithm>
#include <string>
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

// The answer about `node` that `compute` works out from the node's own tree, once per node within a
// run, and outside one (a fix's own tree) once per node, kept on it. Every flagged call of a module asks
// about its module and the function around it, so asking afresh would cost the whole of either per
// call. The fixes made on a tree leave these answers as they were: they rename calls to Django's
// functions and rewrite expressions, and add no function, class, return or call of the module's own.
template <typename Compute>
py::object kept_answer(py::handle node, const char *name, Compute &&compute) {
    py::object cache = qm::run_cache(name);
    py::str attribute(std::string("_") + name);
    if (!cache.is_none()) {
        PyObject *known = PyDict_GetItemWithError(cache.ptr(), node.ptr());
        if (known) return py::reinterpret_borrow<py::object>(known);
        if (PyErr_Occurred()) throw py::error_already_set();
    } else if (qm::has_attr(node, attribute)) {
        return qm::attr(node, attribute);
    }
    py::object answer = compute();
    if (cache.is_none()) py::setattr(node, attribute, answer);
    else if (PyDict_SetItem(cache.ptr(), node.ptr(), answer.ptr()) < 0) throw py::error_already_set();
    return answer;
}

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
bool decorator_shaped(py::handle function) {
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

bool is_decorator_shaped(py::handle function) {
    return qm::truthy(kept_answer(function, "urls_decorator_shaped",
                                  [&] { return py::object(py::bool_(decorator_shaped(function))); }));
}

// ---- code the module runs while it is imported ---------------------------------------------------

// The module-level class or function statements bound to `name` (all of them: which one a branch
// binds does not matter to a question whose answer errs towards "runs at import").
std::vector<py::object> module_definitions(py::handle module, py::handle name, py::handle kind) {
    std::vector<py::object> found;
    PyObject *entries = PyDict_GetItemWithError(qm::attr(module, QM_NAME("locals")).ptr(), name.ptr());
    if (!entries) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return found;
    }
    for (py::handle entry : py::handle(entries))
        if (qm::is_instance(entry, kind) && qm::attr(entry, QM_NAME("parent")).is(module))
            found.push_back(py::reinterpret_borrow<py::object>(entry));
    return found;
}

// A class and its ancestors defined in the same module (bases written as bare names), nearest first.
std::vector<py::object> class_and_local_ancestors(py::handle module, py::handle cls) {
    std::vector<py::object> order{py::reinterpret_borrow<py::object>(cls)};
    for (std::size_t i = 0; i < order.size() && order.size() < 64; ++i)
        for (py::handle base : qm::attr(order[i], QM_NAME("bases")))
            if (qm::is_instance(base, QM_NODE_CLASS("Name")))
                for (py::object parent : module_definitions(module, qm::attr(base, QM_NAME("name")), QM_NODE_CLASS("ClassDef")))
                    if (std::find_if(order.begin(), order.end(), [&](const py::object &c) { return c.is(parent); }) == order.end())
                        order.push_back(parent);
    return order;
}

// The methods called `name` that a class and its ancestors of the same module define.
void add_methods(py::handle module, py::handle cls, const char *name, std::vector<py::object> &targets) {
    for (const py::object &owner : class_and_local_ancestors(module, cls))
        for (py::handle entry : qm::attr(owner, QM_NAME("body")))
            if (is_function(entry) && text_equals(qm::attr(entry, QM_NAME("name")), name))
                targets.push_back(py::reinterpret_borrow<py::object>(entry));
}

bool is_dataclass(py::handle cls) {
    py::object decorators = qm::attr(cls, QM_NAME("decorators"));
    if (decorators.is_none()) return false;
    for (py::handle decorator : qm::attr(decorators, QM_NAME("nodes"))) {
        py::object callee = qm::is_instance(decorator, QM_NODE_CLASS("Call")) ? qm::attr(decorator, QM_NAME("func"))
                                                                             : py::reinterpret_borrow<py::object>(decorator);
        py::object name = qm::attr_or(callee, QM_NAME("attrname"), py::none());
        if (name.is_none()) name = qm::attr_or(callee, QM_NAME("name"), py::none());
        if (text_equals(name, "dataclass")) return true;
    }
    return false;
}

// What making an instance of the class runs: its constructors and those of its ancestors in the
// module (a subclass's constructor usually hands on to its base's), and a dataclass's __post_init__.
void add_constructors(py::handle module, py::handle cls, std::vector<py::object> &targets) {
    add_methods(module, cls, "__new__", targets);
    add_methods(module, cls, "__init__", targets);
    for (const py::object &owner : class_and_local_ancestors(module, cls))
        if (is_dataclass(owner)) {
            add_methods(module, cls, "__post_init__", targets);
            break;
        }
}

// The class whose method `function` is, when it is one; null otherwise.
py::object owning_class(py::handle function) {
    py::object parent = qm::attr(function, QM_NAME("parent"));
    return qm::is_instance(parent, QM_NODE_CLASS("ClassDef")) ? parent : py::object();
}

// The name of a method's first parameter (`self`), or null.
py::object first_parameter(py::handle function) {
    py::list arguments = qm::attr(qm::attr(function, QM_NAME("args")), QM_NAME("args"));
    return arguments.empty() ? py::object() : qm::attr(arguments[0], QM_NAME("name"));
}

// The functions of the module that evaluating `callee` (a call's callee or a decorator) at `scope`
// runs: a module-level function called or applied by name, the constructors of a module-level class
// called by name, a method called through its class (`Menu.build()`) or, in a method, through its
// first parameter (`self.build()`).
std::vector<py::object> functions_run_by(py::handle module, py::handle scope, py::handle callee) {
    std::vector<py::object> targets;
    if (qm::is_instance(callee, QM_NODE_CLASS("Name"))) {
        py::object name = qm::attr(callee, QM_NAME("name"));
        for (py::object function : module_definitions(module, name, QM_NODE_CLASS("FunctionDef")))
            targets.push_back(function);
        for (py::object cls : module_definitions(module, name, QM_NODE_CLASS("ClassDef")))
            add_constructors(module, cls, targets);
        return targets;
    }
    if (!qm::is_instance(callee, QM_NODE_CLASS("Attribute"))) return targets;
    py::object owner = qm::attr(callee, QM_NAME("expr"));
    if (!qm::is_instance(owner, QM_NODE_CLASS("Name"))) return targets;
    std::string method = py::str(qm::attr(callee, QM_NAME("attrname")));
    py::object owner_name = qm::attr(owner, QM_NAME("name"));
    for (py::object cls : module_definitions(module, owner_name, QM_NODE_CLASS("ClassDef")))
        add_methods(module, cls, method.c_str(), targets);
    if (is_function(scope)) {
        py::object cls = owning_class(scope);
        py::object self_name = first_parameter(scope);
        if (cls && self_name && owner_name.equal(self_name)) add_methods(module, cls, method.c_str(), targets);
    }
    return targets;
}

// Every place of a module that runs code of the module when it is evaluated: (the scope that
// evaluates it, [the functions and methods it runs]).
py::list import_sites(py::handle module) {
    py::list sites;
    py::tuple kinds = py::make_tuple(QM_NODE_CLASS("Call"), QM_NODE_CLASS("Decorators"));
    for (py::handle node : qm::attr(module, QM_NAME("nodes_of_class"))(kinds)) {
        py::object scope = evaluation_scope(node);
        std::vector<py::object> callees;
        if (qm::is_instance(node, QM_NODE_CLASS("Call"))) callees.push_back(qm::attr(node, QM_NAME("func")));
        else
            for (py::handle decorator : qm::attr(node, QM_NAME("nodes")))
                callees.push_back(py::reinterpret_borrow<py::object>(decorator));
        py::list targets;
        for (const py::object &callee : callees)
            for (py::object target : functions_run_by(module, scope, callee)) targets.append(target);
        if (!targets.empty()) sites.append(py::make_tuple(scope, targets));
    }
    return sites;
}

// Adds to `running` what the module's import-time code runs and what the functions in `running` run,
// and so on, until nothing more is added.
void run_to_fixpoint(py::handle module, py::handle sites, py::set &running) {
    for (bool grew = true; grew;) {
        grew = false;
        for (py::handle site : sites) {
            py::object scope = site[py::int_(0)];
            if (!scope.is(module) && !running.contains(scope)) continue;
            for (py::handle target : site[py::int_(1)])
                if (!running.contains(target)) {
                    running.add(target);
                    grew = true;
                }
        }
    }
}

// What a module runs while it is imported: (the functions and methods its own import runs, {function
// or method: the scopes of the module that run it}). The functions its import runs are those it calls
// or applies as decorators at module level or in a class body there, directly or by making an instance
// of a class it defines, and, in turn, those that these call.
py::tuple import_runs(py::handle module) {
    return kept_answer(module, "urls_import_runs", [&] {
        py::list sites = import_sites(module);
        py::set running;
        run_to_fixpoint(module, sites, running);
        py::dict callers;
        for (py::handle site : sites)
            for (py::handle target : site[py::int_(1)]) {
                if (!callers.contains(target)) callers[target] = py::list();
                callers[target].attr("append")(site[py::int_(0)]);
            }
        return py::object(py::make_tuple(running, callers));
    });
}

// `function` and the functions and methods of the module that run it, directly or in turn.
py::set run_by(const py::dict &callers, py::handle function) {
    py::set found;
    found.add(function);
    std::vector<py::object> pending{py::reinterpret_borrow<py::object>(function)};
    while (!pending.empty()) {
        py::object target = pending.back();
        pending.pop_back();
        if (!callers.contains(target)) continue;
        for (py::handle scope : callers[target])
            if (is_function_or_lambda(scope) && !found.contains(scope)) {
                found.add(scope);
                pending.push_back(py::reinterpret_borrow<py::object>(scope));
            }
    }
    return found;
}

// Whether making an instance of the module-level class `cls` runs one of `functions`.
bool instances_run_any(py::handle module, py::handle cls, const py::set &functions) {
    std::vector<py::object> constructors;
    add_constructors(module, cls, constructors);
    for (const py::object &constructor : constructors)
        if (functions.contains(constructor)) return true;
    return false;
}

bool runs_at_import(py::handle function) {
    py::object module = qm::attr(function, QM_NAME("root"))();
    py::tuple runs = import_runs(module);
    py::set running = runs[0];
    if (running.contains(function)) return true;
    // A module-level function of the module, or a constructor of a module-level class (and what either
    // runs) also runs at import when another module of the project calls the function, or makes an
    // instance of the class (or of a subclass), while it is imported.
    py::set runners = run_by(runs[1], function);
    for (py::handle statement : qm::attr(module, QM_NAME("body"))) {
        bool is_class = qm::is_instance(statement, QM_NODE_CLASS("ClassDef"));
        if (is_class ? !instances_run_any(module, statement, runners) : !runners.contains(statement)) continue;
        if (project_calls_at_import(qm::attr(statement, QM_NAME("name")), is_class)) return true;
    }
    return false;
}

// Whether code in the body of `function` (a function or lambda) runs while URL patterns are built:
// in a method that builds them (at any depth), in a function run when it decorates views or makes
// them, or in a function or method its module runs while it is imported.
bool runs_while_urls_are_built(py::object function) {
    for (py::object outer = function; !outer.is_none() && !qm::is_instance(outer, QM_NODE_CLASS("Module"));
         outer = evaluation_scope(outer))
        if (is_function(outer) && builds_url_patterns(outer)) return true;
    return is_function(function) && (is_decorator_shaped(function) || runs_at_import(function));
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
                return or_else([&] { return py::bool_(is_urls_module(module_node)); }, py::bool_(false));
            },
            py::arg("module_node"), "True when the module is a URL configuration module.");
    qm::def(m, "is_misusing_reverse_lazy",
            [](py::object call_node) {
                py::object answer = or_else([&] { return is_misusing_reverse_lazy(call_node); }, py::object());
                return answer ? answer : py::none();
            },
            py::arg("call_node"),
            "None when the call is no bare reverse_lazy call, else whether reverse would serve.");
}

}  // namespace urls
