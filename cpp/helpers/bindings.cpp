// Which class a base-class expression stands for where its class statement runs.
//
// astroid answers a name imported from another module with every binding that module makes of the
// name, and a class's ancestry takes the first of them. Python takes the binding in effect when the
// import runs: the module's last one. The two differ where a module binds a name twice, the common
// case being `from app.models import *` followed by a class of a name the star brought in (a form
// mixin named after a model mixin): astroid then takes the star's model class for the form's base.
// astroid also credits a star import with every public name of the imported module, where Python
// binds only those of its `__all__`.
//
// Only bindings that can be told without running anything are followed: a name bound at a module's
// top level (a class statement, a from-import, a star import). Anything else (a binding in an `if`
// or `try` block, an assignment, a call in the bases) is left to astroid's own inference.
#include "helpers.hpp"

namespace helpers {
namespace {

// Imports followed from one module to the next before giving up (a re-export chain is short; a
// cycle of star imports must not loop).
constexpr int MAX_IMPORT_HOPS = 16;

// Whether statement `a` starts after statement `b` in their common module.
bool starts_after(py::handle a, py::handle b) {
    py::tuple first = py::make_tuple(qm::attr(a, QM_NAME("fromlineno")), qm::attr(a, QM_NAME("col_offset")));
    py::tuple second = py::make_tuple(qm::attr(b, QM_NAME("fromlineno")), qm::attr(b, QM_NAME("col_offset")));
    int r = PyObject_RichCompareBool(first.ptr(), second.ptr(), Py_GT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool is_star_import(py::handle entry) {
    if (!qm::is_instance(entry, QM_IMPORT("astroid.nodes", "ImportFrom"))) return false;
    py::list names = qm::attr(entry, QM_NAME("names"));
    return names.size() == 1 && qm::text_equals(py::tuple(names[0])[0], "*");
}

bool star_binds(py::handle import_from, py::handle name, int hops);

// Whether `from module import *` binds `name`: a name of the module's __all__ when it has one, else
// a public name the module binds itself or through a star import of its own that binds it.
bool exports(py::handle module, py::handle name, int hops) {
    if (qm::binds(module, "__all__"))
        return qm::contains(qm::attr(module, QM_NAME("wildcard_import_names"))(), name);
    if (py::cast<bool>(py::str(name).attr("startswith")("_"))) return false;
    PyObject *entries = PyDict_GetItemWithError(qm::attr(module, QM_NAME("locals")).ptr(), name.ptr());
    if (!entries) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    for (py::handle entry : py::handle(entries))
        if (!is_star_import(entry) || star_binds(entry, name, hops)) return true;
    return false;
}

// Whether a star import binds `name`; one whose module cannot be read is taken to bind it (nothing
// can be told against astroid's answer then).
bool star_binds(py::handle import_from, py::handle name, int hops) {
    if (hops >= MAX_IMPORT_HOPS) return true;
    py::object module = qm::or_else([&] { return qm::attr(import_from, QM_NAME("do_import_module"))(); });
    return module.is_none() || exports(module, name, hops + 1);
}

// The entry of module.locals[name] that the module's top level binds last (before the statement
// `limit`, when given); null when the name is not bound there, or when some binding of it stands
// in a block whose running cannot be told here (an `if`, a `try`, a loop, a function) or deletes it.
// A star import that does not export the name is no binding of it.
py::object last_top_level_binding(py::handle module, py::handle name, py::handle limit = py::handle()) {
    PyObject *entries = PyDict_GetItemWithError(qm::attr(module, QM_NAME("locals")).ptr(), name.ptr());
    if (!entries) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::object();
    }
    py::object last, last_statement;
    for (py::handle entry : py::handle(entries)) {
        py::object statement = statement_of(entry);
        if (limit && !starts_after(limit, statement)) continue;
        if (qm::is_instance(entry, QM_IMPORT("astroid.nodes", "DelName"))) return py::object();
        if (!qm::attr(statement, QM_NAME("parent")).is(module)) return py::object();
        if (is_star_import(entry) && !star_binds(entry, name, 0)) continue;
        if (!last || !starts_after(last_statement, statement)) {
            last = py::reinterpret_borrow<py::object>(entry);
            last_statement = statement;
        }
    }
    return last;
}

// The class a binding of `name` gives, following from-imports (star imports included) to the
// binding in effect in the imported module; null when it is no class statement or an import of one.
py::object class_of_binding(py::handle entry, py::object name, int hops) {
    if (qm::is_instance(entry, QM_IMPORT("astroid.nodes", "ClassDef"))) return py::reinterpret_borrow<py::object>(entry);
    if (!qm::is_instance(entry, QM_IMPORT("astroid.nodes", "ImportFrom")) || hops >= MAX_IMPORT_HOPS) return py::object();
    py::object real_name = qm::attr(entry, QM_NAME("real_name"))(name);
    py::object module = qm::attr(entry, QM_NAME("do_import_module"))();
    py::object binding = last_top_level_binding(module, real_name);
    if (!binding) return py::object();
    return class_of_binding(binding, real_name, hops + 1);
}

// The binding of a bare name in a base list: for a class at a module's top level, the module's
// last binding before the class statement; elsewhere the one binding astroid's lookup finds.
py::object name_binding(py::handle base, py::handle name) {
    py::object cls = qm::attr(base, QM_NAME("parent"));
    py::object module = qm::attr(base, QM_NAME("root"))();
    if (qm::is_instance(cls, QM_IMPORT("astroid.nodes", "ClassDef")) && qm::attr(cls, QM_NAME("parent")).is(module))
        return last_top_level_binding(module, name, cls);
    py::tuple found = qm::attr(base, QM_NAME("lookup"))(name);
    py::object entries = found[1];
    // Several bindings reach the statement (branches of an `if`): which one runs is not known here.
    if (py::len(entries) != 1) return py::object();
    return entries[py::int_(0)];
}

}  // namespace

py::object effective_base_class(py::handle base) {
    if (qm::is_instance(base, QM_IMPORT("astroid.nodes", "Name"))) {
        py::object name = qm::attr(base, QM_NAME("name"));
        py::object binding = name_binding(base, name);
        if (!binding) return py::object();
        return class_of_binding(binding, name, 0);
    }
    if (qm::is_instance(base, QM_IMPORT("astroid.nodes", "Attribute"))) {
        // `forms.TaggedMixin`: an attribute of an imported module.
        py::object owner = safe_infer(qm::attr(base, QM_NAME("expr")));
        if (!qm::is_instance(owner, QM_IMPORT("astroid.nodes", "Module"))) return py::object();
        py::object name = qm::attr(base, QM_NAME("attrname"));
        py::object binding = last_top_level_binding(owner, name);
        if (!binding) return py::object();
        return class_of_binding(binding, name, 0);
    }
    return py::object();
}

}  // namespace helpers
