// The reverse-code detector: a data migration step (`RunPython`) that cannot be unapplied.
//
// Whether a module is a migration is the costly question (it infers the module's classes), so the
// call's own shape is tested first.
#include "migrations.hpp"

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
    try {
        return truthy(qm::peer::helpers::is_migration_file()(node));
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

py::object is_missing_reverse(py::handle node) {
    py::object answer = or_no_finding([&]() -> py::object {
        if (!looks_like_run_python(node) || !in_migration_file(node)) return py::none();
        return py::bool_(lacks_reverse_keyword(node));
    });
    return answer ? answer : py::none();
}

void init_detectors(py::module_ &m) {
    qm::def(m, "is_missing_reverse", [](py::object node) { return is_missing_reverse(node); }, py::arg("node"),
            "None when the call is no RunPython step of a migration, else whether it lacks reverse code.");
}

}  // namespace migrations
