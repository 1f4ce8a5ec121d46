// The reverse-code detector: a data migration step (`RunPython`) that cannot be unapplied.
//
// Whether a module is a migration is the costly question (it infers the module's classes), so the
// call's own shape is tested first.
#include "migrations.hpp"

#include <vector>

namespace migrations {

bool looks_like_run_python(py::handle node) {
    if (!qm::is_instance(node, QM_NODE_CLASS("Call"))) return false;
    py::object func = qm::attr(node, QM_NAME("func"));
    // A bare `RunPython(...)` does not count; the object before the dot is not examined.
    if (!qm::is_instance(func, QM_NODE_CLASS("Attribute"))) return false;
    if (!text_equals(qm::attr_or(func, QM_NAME("attrname"), py::none()), "RunPython")) return false;
    py::object args = qm::attr_or(node, QM_NAME("args"), py::none());
    return args.is_none() || py::len(args) <= 1;
}

bool lacks_reverse_keyword(py::handle call) {
    py::object keywords = qm::attr_or(call, QM_NAME("keywords"), py::none());
    if (keywords.is_none()) return true;
    // Any `reverse_code` keyword counts, `reverse_code=None` included; `code=` and `**` do not.
    for (py::handle keyword : keywords)
        if (text_equals(qm::attr_or(keyword, QM_NAME("arg"), py::none()), "reverse_code")) return false;
    return true;
}

bool in_migration_file(py::handle node) {
    return truthy(or_else([&] { return qm::peer::helpers::is_migration_file()(node); }, py::bool_(false)));
}

py::object is_missing_reverse(py::handle node) {
    return or_else([&]() -> py::object {
        if (!looks_like_run_python(node) || !in_migration_file(node)) return py::none();
        return py::bool_(lacks_reverse_keyword(node));
    });
}

namespace {

bool is_function_or_lambda(py::handle node) {
    return qm::is_instance(node, QM_NODE_CLASS("FunctionDef")) || qm::is_instance(node, QM_NODE_CLASS("Lambda"));
}

py::list positional_parameters(py::handle function) {
    py::object arguments = qm::attr(function, QM_NAME("args"));
    py::list names;
    for (const char *field : {"posonlyargs", "args"}) {
        py::object listed = qm::attr_or(arguments, qm::intern(field), py::none());
        if (listed.is_none()) continue;
        for (py::handle argument : listed) names.append(qm::attr(argument, QM_NAME("name")));
    }
    return names;
}

// The signature of a data migration step's code: (apps, schema_editor), under whatever second name.
bool takes_apps_and_schema_editor(py::handle function) {
    py::list names = positional_parameters(function);
    if (names.size() < 2) return false;
    return text_equals(names[0], "apps") || text_equals(names[1], "schema_editor");
}

// The code a `RunPython` step of the module runs: its first two positional arguments and its
// `code=` and `reverse_code=` keywords.
std::vector<py::object> run_python_code(py::handle module) {
    std::vector<py::object> code;
    for (py::handle call : qm::attr(module, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Call"))) {
        py::object func = qm::attr(call, QM_NAME("func"));
        py::object name = qm::attr_or(func, QM_NAME("attrname"), py::none());
        if (name.is_none()) name = qm::attr_or(func, QM_NAME("name"), py::none());
        if (!text_equals(name, "RunPython")) continue;
        py::list args = qm::attr(call, QM_NAME("args"));
        for (std::size_t i = 0; i < args.size() && i < 2; ++i) code.push_back(args[i]);
        py::object keywords = qm::attr(call, QM_NAME("keywords"));
        if (keywords.is_none()) continue;
        for (py::handle keyword : keywords) {
            py::object arg = qm::attr(keyword, QM_NAME("arg"));
            if (text_equals(arg, "code") || text_equals(arg, "reverse_code"))
                code.push_back(qm::attr(keyword, QM_NAME("value")));
        }
    }
    return code;
}

// A function or lambda that a RunPython step of its module runs: the lambda written as the step's
// code, or a function the step names (`RunPython(forwards)`).
bool handed_to_run_python(py::handle function, const std::vector<py::object> &code) {
    py::object name = qm::attr_or(function, QM_NAME("name"), py::none());
    for (const py::object &value : code) {
        if (value.is(function)) return true;
        if (qm::is_instance(value, QM_NODE_CLASS("Name")) && !name.is_none() && qm::attr(value, QM_NAME("name")).equal(name))
            return true;
    }
    return false;
}

// The module's functions and lambdas that run as migration code: those RunPython steps run and
// those taking (apps, schema_editor), then the module-level functions these call by name.
py::set migration_code(py::handle module) {
    std::vector<py::object> code = run_python_code(module);
    py::set running;
    for (py::handle function : qm::attr(module, QM_NAME("nodes_of_class"))(
             py::make_tuple(QM_NODE_CLASS("FunctionDef"), QM_NODE_CLASS("Lambda"))))
        if (handed_to_run_python(function, code) ||
            (qm::is_instance(function, QM_NODE_CLASS("FunctionDef")) && takes_apps_and_schema_editor(function)))
            running.add(function);
    py::object locals = qm::attr(module, QM_NAME("locals"));
    for (bool grew = true; grew;) {
        grew = false;
        for (py::handle function : py::list(running))
            for (py::handle call : qm::attr(function, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Call"))) {
                py::object callee = qm::attr(call, QM_NAME("func"));
                if (!qm::is_instance(callee, QM_NODE_CLASS("Name"))) continue;
                py::object name = qm::attr(callee, QM_NAME("name"));
                if (!locals.contains(name)) continue;
                for (py::handle entry : py::object(locals[name]))
                    if (qm::is_instance(entry, QM_NODE_CLASS("FunctionDef")) && qm::attr(entry, QM_NAME("parent")).is(module) &&
                        !running.contains(entry)) {
                        running.add(entry);
                        grew = true;
                    }
            }
    }
    return running;
}

}  // namespace

bool in_migration_code(py::handle node) {
    py::object module = qm::attr(node, QM_NAME("root"))();
    py::set code;
    bool computed = false;
    for (py::object scope = qm::attr(node, QM_NAME("parent")); !scope.is_none(); scope = qm::attr(scope, QM_NAME("parent"))) {
        if (!is_function_or_lambda(scope)) continue;
        if (!computed) {
            code = migration_code(module);
            computed = true;
        }
        if (code.contains(scope)) return true;
    }
    return false;
}

void init_detectors(py::module_ &m) {
    qm::def(m, "is_missing_reverse", [](py::object node) { return is_missing_reverse(node); }, py::arg("node"),
            "None when the call is no RunPython step of a migration, else whether it lacks reverse code.");
}

}  // namespace migrations
