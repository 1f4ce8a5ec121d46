// The fixers of the settings rules: each rewrites the module node in place and returns it. A fixer is
// run where its detector finds the rule broken on the module; on its own it changes only what it can
// read (a MIDDLEWARE list the module binds once, a setting it binds to a false literal or not at all).
#include "settings.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace settings {
namespace {

// Middleware entries after which the CSRF middleware belongs (Django's documented order).
const char *const CSRF_PREDECESSORS[] = {
    "django.middleware.security.SecurityMiddleware",
    "django.contrib.sessions.middleware.SessionMiddleware",
    "django.middleware.common.CommonMiddleware",
};

// The fix row of rule `id`, whose names the rule's fixer and detector are defined under.
const qm::FixRow &fix_row(const char *id) {
    for (const qm::FixRow &row : FIXES)
        if (std::strcmp(row.id, id) == 0) return row;
    throw std::logic_error(std::string("no fix row for ") + id);
}

py::object literal(py::object value, py::handle parent) {
    py::object node = QM_NODE_CLASS("const_factory")(value);
    node.attr("parent") = parent;
    return node;
}

py::object setting_value(const SettingRule &rule) {
    if (rule.is_bool) return py::bool_(rule.value != 0);
    return py::int_(rule.value);
}

// `setting = value` as a new module-level statement (no line of its own in the parsed source).
py::object new_assignment(py::handle module_node, const char *setting, py::object value) {
    py::object assign = QM_NODE_CLASS("Assign")("parent"_a = module_node);
    py::object target = QM_NODE_CLASS("AssignName")("name"_a = setting, "parent"_a = assign);
    py::list targets;
    targets.append(target);
    assign.attr("postinit")("targets"_a = targets, "value"_a = literal(value, assign));
    return assign;
}

// Nodes added to the file are recorded for the suggestion builder when the module carries its list.
void record_new_node(py::handle module_node, py::handle node) {
    py::object new_nodes = qm::attr_or(module_node, QM_NAME("new_nodes"), py::none());
    if (py::isinstance<py::list>(new_nodes)) new_nodes.attr("append")(node);
}

long csrf_position(py::handle display) {
    long position = 0;
    for (const char *entry : CSRF_PREDECESSORS) {
        long index = middleware_index(display, entry);
        if (index + 1 > position) position = index + 1;
    }
    return position;
}

// The MIDDLEWARE display the module itself sets, when that is what the module leaves bound.
py::object own_middleware_display(py::object module_node) {
    Binding binding = SettingsChain(module_node).binding(module_node, MIDDLEWARE_SETTING, true);
    if (binding.kind != Binding::ASSIGNED || !qm::attr(binding.statement, QM_NAME("parent")).is(module_node))
        return py::none();
    return middleware_display(binding.statement);
}

py::object add_middleware(py::object module_node, const MiddlewareRule &rule) {
    py::object display = own_middleware_display(module_node);
    if (display.is_none() || middleware_index(display, rule.entry) >= 0) return module_node;
    py::list elements = qm::attr(display, QM_NAME("elts"));
    py::object entry = literal(py::str(rule.entry), display);
    std::string id = rule.id;
    if (id == "C4007")
        elements.insert(0, entry);
    else if (id == "C4009")
        elements.insert(csrf_position(display), entry);
    else
        elements.append(entry);
    return module_node;
}

py::object add_setting(py::object module_node, const SettingRule &rule) {
    py::object statement = last_assignment(module_node, rule.setting);
    if (!statement.is_none()) {
        if (is_false_literal(qm::attr(statement, QM_NAME("value"))))
            statement.attr("value") = literal(setting_value(rule), statement);
        return module_node;
    }
    py::object assign = new_assignment(module_node, rule.setting, setting_value(rule));
    py::list body = qm::attr(module_node, QM_NAME("body"));
    body.insert(new_setting_position(body), assign);
    record_new_node(module_node, assign);
    return module_node;
}

// Django's default (True) applies once the assignment is gone.
py::object remove_session_cookie_http_only(py::object module_node) {
    py::list body = qm::attr(module_node, QM_NAME("body"));
    py::list kept;
    for (py::handle statement : body)
        if (!is_insecure_http_only(statement)) kept.append(statement);
    body.attr("__setitem__")(py::slice(py::none(), py::none(), py::none()), kept);
    return module_node;
}

}  // namespace

void init_fixers(py::module_ &m) {
    for (const MiddlewareRule &rule : MIDDLEWARE_RULES)
        qm::def(
            m, fix_row(rule.id).fixer, [&rule](py::object module_node) { return add_middleware(module_node, rule); },
            py::arg("module_node"));
    for (const SettingRule &rule : SETTING_RULES)
        qm::def(
            m, fix_row(rule.id).fixer, [&rule](py::object module_node) { return add_setting(module_node, rule); },
            py::arg("module_node"));
    qm::def(m, fix_row("C4015").fixer, &remove_session_cookie_http_only, py::arg("module_node"));
}

}  // namespace settings
