// Reading the statements of a settings module: which statement sets a setting and to what, the
// MIDDLEWARE entries, and where a new setting goes. Every rule reads only module-level statements; a
// value it cannot read as a literal counts as deliberately set.
#include "settings.hpp"

#include <string>

namespace settings {
namespace {

bool is_named_target(py::handle target, const char *name) {
    return qm::is_instance(target, QM_NODE_CLASS("AssignName")) &&
           py::str(qm::attr(target, QM_NAME("name"))).cast<std::string>() == name;
}

// The part of a dotted middleware path after its last dot: the class name.
std::string class_name(const std::string &path) {
    auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A body element that stands for a blank or comment line while a whole text is fixed: the
// placeholder is a bare call, where every real statement is a statement node.
bool stands_for_a_line(py::handle element) { return !qm::truthy(qm::attr(element, QM_NAME("is_statement"))); }

bool is_name(py::handle node, const char *name) {
    return qm::is_instance(node, QM_NODE_CLASS("Name")) &&
           py::str(qm::attr(node, QM_NAME("name"))).cast<std::string>() == name;
}

// `globals()` or `vars()`: the module's namespace itself, at module level.
bool is_namespace_call(py::handle node) {
    if (!qm::is_instance(node, QM_NODE_CLASS("Call")) || qm::truthy(qm::attr(node, QM_NAME("args")))) return false;
    py::object func = qm::attr(node, QM_NAME("func"));
    return is_name(func, "globals") || is_name(func, "vars");
}

// `sys.modules[__name__]`, or any subscript by the module's own name.
bool is_module_by_name(py::handle node) {
    return qm::is_instance(node, QM_NODE_CLASS("Subscript")) && is_name(qm::attr(node, QM_NAME("slice")), "__name__");
}

// The module, its name or its namespace.
bool stands_for_the_module(py::handle node) {
    return is_name(node, "__name__") || is_namespace_call(node) || is_module_by_name(node);
}

// The nodes of a class in a statement, less those inside the functions and classes it defines: their
// code does not run when the module is imported.
py::object nodes_run_at_import(py::handle statement, py::handle node_class) {
    py::tuple defined = py::make_tuple(QM_NODE_CLASS("FunctionDef"), QM_NODE_CLASS("AsyncFunctionDef"),
                                       QM_NODE_CLASS("ClassDef"), QM_NODE_CLASS("Lambda"));
    return qm::attr(statement, QM_NAME("nodes_of_class"))(node_class, "skip_klass"_a = defined);
}

// A call whose result is dropped and which is handed the module (`load_settings(__name__)`), or which
// changes the module's namespace through a method (`globals().update(...)`,
// `sys.modules[__name__].__dict__.update(...)`).
bool call_binds_names(py::handle call) {
    for (py::handle argument : qm::attr(call, QM_NAME("args")))
        if (stands_for_the_module(argument)) return true;
    py::object keywords = qm::attr(call, QM_NAME("keywords"));
    if (!keywords.is_none())
        for (py::handle keyword : keywords)
            if (stands_for_the_module(qm::attr(keyword, QM_NAME("value")))) return true;
    py::object func = qm::attr(call, QM_NAME("func"));
    if (!qm::is_instance(func, QM_NODE_CLASS("Attribute"))) return false;
    for (py::handle node : nodes_run_at_import(qm::attr(func, QM_NAME("expr")), QM_NODE_CLASS("NodeNG")))
        if (is_namespace_call(node) || is_module_by_name(node)) return true;
    return false;
}

bool stores_into_namespace(py::handle subscript) {
    py::object ctx = qm::attr(subscript, QM_NAME("ctx"));
    return ctx.equal(QM_IMPORT("astroid.const", "Context").attr("Store")) &&
           is_namespace_call(qm::attr(subscript, QM_NAME("value")));
}

// An assignment target that is, or unpacks into, `globals()[...]`.
bool target_stores_into_namespace(py::handle target) {
    if (qm::is_instance(target, QM_NODE_CLASS("AssignName"))) return false;  // the common case, at no cost
    for (py::handle subscript : nodes_run_at_import(target, QM_NODE_CLASS("Subscript")))
        if (stores_into_namespace(subscript)) return true;
    return false;
}

}  // namespace

bool binds_names_dynamically(py::handle statement) {
    if (qm::is_instance(statement, QM_NODE_CLASS("FunctionDef")) || qm::is_instance(statement, QM_NODE_CLASS("AsyncFunctionDef")) ||
        qm::is_instance(statement, QM_NODE_CLASS("ClassDef")))
        return false;
    if (qm::is_instance(statement, QM_NODE_CLASS("Expr"))) {
        py::object value = qm::attr(statement, QM_NAME("value"));
        return qm::is_instance(value, QM_NODE_CLASS("Call")) && call_binds_names(value);
    }
    // An assignment binds dynamically only through its targets (`globals()[name] = ...`): its value, often
    // a large literal, is not walked.
    if (qm::is_instance(statement, QM_NODE_CLASS("Assign"))) {
        for (py::handle target : qm::attr(statement, QM_NAME("targets")))
            if (target_stores_into_namespace(target)) return true;
        return false;
    }
    if (qm::is_instance(statement, QM_NODE_CLASS("AnnAssign")) || qm::is_instance(statement, QM_NODE_CLASS("AugAssign")))
        return target_stores_into_namespace(qm::attr(statement, QM_NAME("target")));
    // A block (`if`, `for`, `try`, `with`): the statements it holds.
    for (py::handle child : qm::attr(statement, QM_NAME("get_children"))())
        if (qm::truthy(qm::attr(child, QM_NAME("is_statement"))) && binds_names_dynamically(child)) return true;
    return false;
}

bool assigns(py::handle statement, const char *name) {
    if (!qm::is_instance(statement, QM_NODE_CLASS("Assign"))) return false;
    for (py::handle target : qm::attr(statement, QM_NAME("targets")))
        if (is_named_target(target, name)) return true;
    return false;
}

py::object last_assignment(py::handle module_node, const char *name) {
    py::object found = py::none();
    for (py::handle statement : qm::attr(module_node, QM_NAME("body")))
        if (assigns(statement, name)) found = py::reinterpret_borrow<py::object>(statement);
    return found;
}

bool is_false_literal(py::handle node) {
    return qm::is_instance(node, QM_NODE_CLASS("Const")) && !py::bool_(qm::attr(node, QM_NAME("value")));
}

bool is_hard_coded_secret_key(py::handle node) {
    if (!assigns(node, SECRET_KEY_SETTING)) return false;
    py::object value = qm::attr(node, QM_NAME("value"));
    return qm::is_instance(value, QM_NODE_CLASS("Const")) && py::isinstance<py::str>(qm::attr(value, QM_NAME("value"))) &&
           py::len(qm::attr(value, QM_NAME("value"))) > 0;
}

bool is_insecure_http_only(py::handle node) {
    return assigns(node, HTTP_ONLY_SETTING) && is_false_literal(qm::attr(node, QM_NAME("value")));
}

py::object middleware_display(py::handle statement) {
    if (!assigns(statement, MIDDLEWARE_SETTING)) return py::none();
    py::object value = qm::attr(statement, QM_NAME("value"));
    if (!qm::is_instance(value, QM_NODE_CLASS("List")) && !qm::is_instance(value, QM_NODE_CLASS("Tuple")))
        return py::none();
    for (py::handle element : qm::attr(value, QM_NAME("elts")))
        if (!qm::is_instance(element, QM_NODE_CLASS("Const")) ||
            !py::isinstance<py::str>(qm::attr(element, QM_NAME("value"))))
            return py::none();
    return value;
}

long middleware_index(py::handle display, const char *entry) {
    std::string wanted = class_name(entry);
    long index = 0;
    for (py::handle element : qm::attr(display, QM_NAME("elts"))) {
        if (class_name(py::str(qm::attr(element, QM_NAME("value")))) == wanted) return index;
        ++index;
    }
    return -1;
}

bool imports_everything(py::handle statement) {
    for (py::handle node : qm::attr(statement, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("ImportFrom")))
        if (qm::is_star_import(node)) return true;
    return false;
}

Py_ssize_t new_setting_position(py::list body) {
    Py_ssize_t end = static_cast<Py_ssize_t>(body.size()), position = end;
    for (Py_ssize_t i = end - 1; i >= 0; --i) {
        py::handle statement = body[i];
        if (imports_everything(statement))
            position = i;
        else if (!stands_for_a_line(statement))
            return position;
    }
    // Nothing but star imports: they bring in the base the module builds on (`from .base import *`).
    return end;
}

py::object new_setting_anchor(py::handle module_node) {
    py::list body = qm::attr(module_node, QM_NAME("body"));
    Py_ssize_t position = new_setting_position(body);
    for (Py_ssize_t i = position - 1; i >= 0; --i)
        if (!stands_for_a_line(body[i])) return body[i];
    for (Py_ssize_t i = position; i < static_cast<Py_ssize_t>(body.size()); ++i)
        if (!stands_for_a_line(body[i])) return body[i];
    return py::reinterpret_borrow<py::object>(module_node);
}

}  // namespace settings
