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

}  // namespace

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
