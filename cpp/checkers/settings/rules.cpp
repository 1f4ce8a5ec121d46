// Detectors and fixers of the settings rules. Every rule reads only module-level statements of the
// settings module; a value it cannot read as a literal counts as deliberately set.
#include "settings.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace settings {
namespace {

// A middleware that must be in MIDDLEWARE; its fixer and detector are the fix row of its id.
struct MiddlewareRule {
    const char *id;
    const char *entry;
};

// Middleware entries after which the CSRF middleware belongs (Django's documented order).
const char *const CSRF_PREDECESSORS[] = {
    "django.middleware.security.SecurityMiddleware",
    "django.contrib.sessions.middleware.SessionMiddleware",
    "django.middleware.common.CommonMiddleware",
};

const MiddlewareRule MIDDLEWARE_RULES[] = {
    {"C4007", "django.middleware.security.SecurityMiddleware"},
    {"C4008", "django.middleware.clickjacking.XFrameOptionsMiddleware"},
    {"C4009", "django.middleware.csrf.CsrfViewMiddleware"},
};

// A setting that must be switched on; `value` is what the fixer writes (a boolean unless is_bool is false).
// Its fixer and detector are the fix row of its id.
struct SettingRule {
    const char *id;
    const char *setting;
    bool is_bool;
    long value;
};

// HSTS starts with one hour: a long max-age locks browsers out of plain HTTP for that long.
const SettingRule SETTING_RULES[] = {
    {"C4010", "SECURE_HSTS_SECONDS", false, 3600},
    {"C4011", "SECURE_HSTS_INCLUDE_SUBDOMAINS", true, 1},
    {"C4012", "SECURE_CONTENT_TYPE_NOSNIFF", true, 1},
    {"C4013", "SECURE_SSL_REDIRECT", true, 1},
    {"C4014", "SESSION_COOKIE_SECURE", true, 1},
    {"C4016", "CSRF_COOKIE_SECURE", true, 1},
    {"C4017", "SECURE_HSTS_PRELOAD", true, 1},
};

constexpr const char *HTTP_ONLY_SETTING = "SESSION_COOKIE_HTTPONLY";

// The fix row of rule `id`, whose names the rule's fixer and detector are defined under.
const qm::FixRow &fix_row(const char *id) {
    for (const qm::FixRow &row : FIXES)
        if (std::strcmp(row.id, id) == 0) return row;
    throw std::logic_error(std::string("no fix row for ") + id);
}

// --- reading the settings module ---------------------------------------------------------------

bool is_named_target(py::handle target, const char *name) {
    return qm::is_instance(target, QM_IMPORT("astroid.nodes", "AssignName")) &&
           py::str(qm::attr(target, QM_NAME("name"))).cast<std::string>() == name;
}

// `name = value` as a plain statement of the module body.
bool assigns(py::handle statement, const char *name) {
    if (!qm::is_instance(statement, QM_IMPORT("astroid.nodes", "Assign"))) return false;
    for (py::handle target : qm::attr(statement, QM_NAME("targets")))
        if (is_named_target(target, name)) return true;
    return false;
}

// The last module-level `name = ...` statement, or none.
py::object last_assignment(py::handle module_node, const char *name) {
    py::object found = py::none();
    for (py::handle statement : qm::attr(module_node, QM_NAME("body")))
        if (assigns(statement, name)) found = py::reinterpret_borrow<py::object>(statement);
    return found;
}

bool is_false_literal(py::handle node) {
    return qm::is_instance(node, QM_IMPORT("astroid.nodes", "Const")) &&
           !py::bool_(qm::attr(node, QM_NAME("value")));
}

bool has_wildcard_import(py::handle module_node) {
    for (py::handle statement : qm::attr(module_node, QM_NAME("body"))) {
        if (!qm::is_instance(statement, QM_IMPORT("astroid.nodes", "ImportFrom"))) continue;
        for (py::handle alias : qm::attr(statement, QM_NAME("names")))
            if (py::str(alias[py::int_(0)]).cast<std::string>() == "*") return true;
    }
    return false;
}

// The first statement of the module, where messages about a missing setting are reported.
py::object first_statement(py::handle module_node) {
    py::list body = qm::attr(module_node, QM_NAME("body"));
    if (body.empty()) return py::reinterpret_borrow<py::object>(module_node);
    return body[0];
}

// The MIDDLEWARE list or tuple, when the module binds MIDDLEWARE exactly once with a display of
// literal texts; none otherwise (built elsewhere, extended later, or not set at all).
py::object middleware_display(py::handle module_node, py::object *statement_out = nullptr) {
    py::object locals = qm::attr(module_node, QM_NAME("locals"));
    if (!locals.contains("MIDDLEWARE") || py::len(locals["MIDDLEWARE"]) != 1) return py::none();
    py::object statement = last_assignment(module_node, "MIDDLEWARE");
    if (statement.is_none()) return py::none();
    py::object value = qm::attr(statement, QM_NAME("value"));
    if (!qm::is_instance(value, QM_IMPORT("astroid.nodes", "List")) &&
        !qm::is_instance(value, QM_IMPORT("astroid.nodes", "Tuple")))
        return py::none();
    for (py::handle element : qm::attr(value, QM_NAME("elts")))
        if (!qm::is_instance(element, QM_IMPORT("astroid.nodes", "Const")) ||
            !py::isinstance<py::str>(qm::attr(element, QM_NAME("value"))))
            return py::none();
    if (statement_out) *statement_out = statement;
    return value;
}

// Position of `entry` among the middleware entries, or -1.
long middleware_index(py::handle display, const char *entry) {
    long index = 0;
    for (py::handle element : qm::attr(display, QM_NAME("elts"))) {
        if (py::str(qm::attr(element, QM_NAME("value"))).cast<std::string>() == entry) return index;
        ++index;
    }
    return -1;
}

py::object missing_middleware_statement(py::handle module_node, const MiddlewareRule &rule) {
    py::object statement = py::none();
    py::object display = middleware_display(module_node, &statement);
    if (display.is_none() || middleware_index(display, rule.entry) >= 0) return py::none();
    return statement;
}

// Where a setting that must be switched on is not: its module-level assignment to a false literal,
// or the module's first statement when the setting is not bound at all. None when it is switched
// on, or bound in a way that is not read here (a condition, an import, a computed value), or when
// a wildcard import may bring it in.
py::object unset_setting_statement(py::handle module_node, const char *setting) {
    py::object statement = last_assignment(module_node, setting);
    if (!statement.is_none())
        return is_false_literal(qm::attr(statement, QM_NAME("value"))) ? statement : py::none();
    if (qm::binds(module_node, setting) || has_wildcard_import(module_node)) return py::none();
    return first_statement(module_node);
}

py::object secret_key_statement(py::handle module_node) {
    py::object statement = last_assignment(module_node, "SECRET_KEY");
    return !statement.is_none() && is_hard_coded_secret_key(statement) ? statement : py::none();
}

py::object insecure_http_only_statement(py::handle module_node) {
    py::object statement = last_assignment(module_node, HTTP_ONLY_SETTING);
    return !statement.is_none() && is_insecure_http_only(statement) ? statement : py::none();
}

// --- building nodes ------------------------------------------------------------------------------

py::object literal(py::object value, py::handle parent) {
    py::object node = QM_IMPORT("astroid.nodes", "const_factory")(value);
    node.attr("parent") = parent;
    return node;
}

py::object setting_value(const SettingRule &rule) {
    if (rule.is_bool) return py::bool_(rule.value != 0);
    return py::int_(rule.value);
}

// `setting = value` as a new module-level statement (no line of its own in the parsed source).
py::object new_assignment(py::handle module_node, const char *setting, py::object value) {
    py::object assign = QM_IMPORT("astroid.nodes", "Assign")("parent"_a = module_node);
    py::object target = QM_IMPORT("astroid.nodes", "AssignName")("name"_a = setting, "parent"_a = assign);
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

// --- fixers --------------------------------------------------------------------------------------

long csrf_position(py::handle display) {
    long position = 0;
    for (const char *entry : CSRF_PREDECESSORS) {
        long index = middleware_index(display, entry);
        if (index + 1 > position) position = index + 1;
    }
    return position;
}

py::object add_middleware(py::object module_node, const MiddlewareRule &rule) {
    py::object display = middleware_display(module_node);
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

bool imports_everything(py::handle statement) {
    for (py::handle node : qm::attr(statement, QM_NAME("nodes_of_class"))(QM_IMPORT("astroid.nodes", "ImportFrom")))
        for (py::handle alias : qm::attr(node, QM_NAME("names")))
            if (py::str(alias[py::int_(0)]).cast<std::string>() == "*") return true;
    return false;
}

// A statement that stands for a blank or comment line while the whole text is fixed: no token marks.
bool stands_for_a_line(py::handle statement) {
    return !qm::has_attr(statement, QM_NAME("first_token")) &&
           (qm::is_instance(statement, QM_IMPORT("astroid.nodes", "Call")) ||
            qm::is_instance(statement, QM_IMPORT("astroid.nodes", "Expr")));
}

// Where a new setting goes in the module body: at its end, but above the statements that end the
// module by importing everything from another settings module (`from .local_settings import *`,
// also inside `try` or `if`), so that those keep overriding what is set here.
Py_ssize_t new_setting_position(py::list body) {
    Py_ssize_t position = static_cast<Py_ssize_t>(body.size());
    for (Py_ssize_t i = position - 1; i >= 0; --i) {
        py::handle statement = body[i];
        if (imports_everything(statement)) position = i;
        else if (!stands_for_a_line(statement)) break;
    }
    return position;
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
        if (!(assigns(statement, HTTP_ONLY_SETTING) && is_insecure_http_only(statement))) kept.append(statement);
    body.attr("__setitem__")(py::slice(py::none(), py::none(), py::none()), kept);
    return module_node;
}

}  // namespace

bool is_settings_module(py::handle module_node, py::handle settings_modpath) {
    if (!py::isinstance<py::str>(settings_modpath) || py::len(settings_modpath) == 0) return false;
    if (!qm::is_instance(module_node, QM_IMPORT("astroid.nodes", "Module"))) return false;
    return qm::attr(module_node, QM_NAME("name")).equal(settings_modpath);
}

bool is_hard_coded_secret_key(py::handle node) {
    if (!assigns(node, "SECRET_KEY")) return false;
    py::object value = qm::attr(node, QM_NAME("value"));
    return qm::is_instance(value, QM_IMPORT("astroid.nodes", "Const")) &&
           py::isinstance<py::str>(qm::attr(value, QM_NAME("value"))) && py::len(qm::attr(value, QM_NAME("value"))) > 0;
}

bool is_insecure_http_only(py::handle node) {
    return assigns(node, HTTP_ONLY_SETTING) && is_false_literal(qm::attr(node, QM_NAME("value")));
}

py::object violation_node(py::handle module_node, const std::string &id) {
    if (id == "C4005") return secret_key_statement(module_node);
    if (id == "C4015") return insecure_http_only_statement(module_node);
    for (const MiddlewareRule &rule : MIDDLEWARE_RULES)
        if (id == rule.id) return missing_middleware_statement(module_node, rule);
    for (const SettingRule &rule : SETTING_RULES)
        if (id == rule.id) return unset_setting_statement(module_node, rule.setting);
    return py::none();
}

void init_rules(py::module_ &m) {
    // Detectors: module_node and settings_modpath, by keyword; true when the fix applies.
    for (const qm::FixRow &row : FIXES) {
        std::string id = row.id;
        qm::def(
            m, row.detector,
            [id](py::object module_node, py::object settings_modpath) {
                return is_settings_module(module_node, settings_modpath) && !violation_node(module_node, id).is_none();
            },
            py::arg("module_node"), py::arg("settings_modpath") = py::none());
    }
    // Fixers: the module node alone; they change it in place and return it.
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
