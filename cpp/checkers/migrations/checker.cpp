// Message ids and the lint engine checker of the migration rules: model classes used through
// `objects` in a migration's data migration code (C8000), `RunPython` steps without reverse code (C8001).
#include "migrations.hpp"

namespace migrations {
using namespace pybind11::literals;

namespace {

constexpr qm::Message MESSAGES[] = {
    {"C8000", "migration-model-import", "Detects importing model in migration"},
    {"C8001", "missing-reverse-migration", "Detects if migration has no backwards"},
};

// The migration-file answer costs an inference of every class in the module: once per module.
bool in_checked_migration(py::handle self, py::handle node) {
    return qm::per_module_answer(self, node, QM_NAME("_migration_module"), [&](py::handle) { return in_migration_file(node); });
}

// The first value astroid infers for `node`; null when inference fails or gives nothing.
py::object first_inferred(py::handle node) {
    try {
        py::iterator values = qm::attr(node, QM_NAME("infer"))();
        if (values != py::iterator::sentinel()) return py::reinterpret_borrow<py::object>(*values);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
    }
    return py::object();
}

// The module a from-import names, or null when it cannot be loaded for whatever reason.
py::object imported_module(py::handle node) {
    return or_else([&] { return qm::attr(node, QM_NAME("do_import_module"))(); }, py::object());
}

bool is_model(py::handle node) {
    return truthy(or_else([&] { return qm::peer::helpers::is_model()(node); }, py::bool_(false)));
}

void visit_module(py::object self, py::object /*node*/) {
    py::setattr(self, QM_NAME("imported_model_names"), py::list());
}

// Adds the model classes defined in a module (nested ones too) to `collected`, in the order of a walk
// of its tree. Every migration of an application imports the same few modules: within a run each is
// walked once, and a walk that fails midway is not kept.
void collect_model_classes(py::handle module, py::list &collected) {
    py::object cache = qm::run_cache("migrations_imported_models");
    if (!cache.is_none()) {
        PyObject *known = PyDict_GetItemWithError(cache.ptr(), module.ptr());
        if (known) {
            for (py::handle cls : py::handle(known)) collected.append(cls);
            return;
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    py::list models;
    for (py::handle cls : qm::attr(module, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("ClassDef"))) {
        if (!is_model(cls)) continue;
        models.append(cls);
        collected.append(cls);
    }
    if (!cache.is_none() && PyDict_SetItem(cache.ptr(), module.ptr(), models.ptr()) < 0) throw py::error_already_set();
}

// Every model class defined in the imported module is collected, whatever names the statement lists.
void visit_importfrom(py::object self, py::object node) {
    qm::hook_step([&] {
        if (!in_checked_migration(self, node)) return;
        py::object module = imported_module(node);
        if (!module) return;
        py::list collected = qm::attr(self, QM_NAME("imported_model_names"));
        collect_model_classes(module, collected);
    });
}

// The collected class that an `objects` read goes through, or null.
py::object model_read(py::handle self, py::handle node) {
    if (!text_equals(qm::attr_or(node, QM_NAME("attrname"), py::none()), "objects")) return py::object();
    py::list collected = qm::attr_or(self, QM_NAME("imported_model_names"), py::list());
    // Nothing collected yet: no read can be reported, so nothing needs inferring.
    if (collected.empty() || !in_checked_migration(self, node)) return py::object();
    py::object value = first_inferred(qm::attr(node, QM_NAME("expr")));
    if (!value) return py::object();
    for (py::handle cls : collected)
        // Only migration code has a registry of historical models to ask instead.
        if (cls.is(value)) return in_migration_code(node) ? value : py::object();
    return py::object();
}

void visit_attribute(py::object self, py::object node) {
    qm::hook_step([&] {
        py::object model = model_read(self, node);
        if (model) report(self, "C8000", node, py::dict("name"_a = qm::attr(model, QM_NAME("name"))));
    });
}

// The text naming the forwards code: the first positional argument, else the whole `code=` keyword.
// Null when the call names none (only a `**` unpacking, or no argument at all): such a call is not
// reported, there being no forwards code to name.
py::object forwards_name(py::handle call) {
    py::object args = qm::attr_or(call, QM_NAME("args"), py::none());
    if (!args.is_none() && py::len(args) > 0) return qm::attr(args[py::int_(0)], QM_NAME("as_string"))();
    py::object keywords = qm::attr_or(call, QM_NAME("keywords"), py::none());
    if (keywords.is_none()) return py::object();
    for (py::handle keyword : keywords)
        if (text_equals(qm::attr_or(keyword, QM_NAME("arg"), py::none()), "code"))
            return qm::attr(keyword, QM_NAME("as_string"))();
    return py::object();
}

void visit_call(py::object self, py::object node) {
    qm::hook_step([&] {
        if (!looks_like_run_python(node) || !lacks_reverse_keyword(node) || !in_checked_migration(self, node)) return;
        py::object name = forwards_name(node);
        if (name) report(self, "C8001", node, py::dict("forwards_name"_a = name));
    });
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_checker(
        m, "migrations", MESSAGES, qm::option_table({}),
        {
            qm::hook("visit_module", &visit_module),
            qm::hook("visit_importfrom", &visit_importfrom),
            qm::hook("visit_attribute", &visit_attribute),
            qm::hook("visit_call", &visit_call),
        });
}

}  // namespace migrations
