// The settings rules judged on the named settings modules as Django loads each one, and the detectors
// that ask the same judgement about a module being fixed.
#include "settings.hpp"

#include <algorithm>
#include <string>
#include <tuple>

namespace settings {
namespace {

// The findings of one judgement, each statement and rule once.
class Findings {
  public:
    void add(const char *id, py::handle node) {
        py::object module_name = qm::attr(qm::attr(node, QM_NAME("root"))(), QM_NAME("name"));
        py::object line = qm::attr(node, QM_NAME("fromlineno"));
        auto key = std::make_tuple(py::str(module_name).cast<std::string>(),
                                   PyLong_Check(line.ptr()) ? line.cast<long>() : 0L, std::string(id));
        if (!seen_.insert(key).second) return;
        found_.push_back({id, module_name, py::reinterpret_borrow<py::object>(node)});
    }
    std::vector<Violation> take() { return std::move(found_); }

  private:
    std::set<std::tuple<std::string, long, std::string>> seen_;
    std::vector<Violation> found_;
};

bool is_assigned(const Binding &binding) { return binding.kind == Binding::ASSIGNED; }

py::object assigned_value(const Binding &binding) { return qm::attr(binding.statement, QM_NAME("value")); }

// Django's default of a setting is insecure when it is false (0, False); a setting the defaults lack
// is off.
bool has_insecure_default(py::handle defaults, const char *setting) {
    return !qm::truthy(qm::attr_or(defaults, py::str(setting), py::none()));
}

// The settings that must be switched on: left unset where the default is insecure, reported where the
// new setting would go in the named module; a false literal, on its assignment.
void judge_switches(SettingsChain &chain, py::handle module_node, py::handle defaults, Findings &findings) {
    py::object anchor = new_setting_anchor(module_node);
    for (const SettingRule &rule : SETTING_RULES) {
        Binding binding = chain.binding(module_node, rule.setting);
        if (binding.kind == Binding::UNSET) {
            if (has_insecure_default(defaults, rule.setting)) findings.add(rule.id, anchor);
        } else if (is_assigned(binding) && is_false_literal(assigned_value(binding))) {
            findings.add(rule.id, binding.statement);
        }
    }
}

void judge_statements(SettingsChain &chain, py::handle module_node, Findings &findings) {
    Binding key = chain.binding(module_node, SECRET_KEY_SETTING);
    if (is_assigned(key) && is_hard_coded_secret_key(key.statement)) findings.add("C4005", key.statement);
    Binding http_only = chain.binding(module_node, HTTP_ONLY_SETTING);
    if (is_assigned(http_only) && is_insecure_http_only(http_only.statement)) findings.add("C4015", http_only.statement);
    Binding middleware = chain.binding(module_node, MIDDLEWARE_SETTING, true);
    if (!is_assigned(middleware)) return;
    py::object display = middleware_display(middleware.statement);
    if (display.is_none()) return;
    for (const MiddlewareRule &rule : MIDDLEWARE_RULES)
        if (middleware_index(display, rule.entry) < 0) findings.add(rule.id, middleware.statement);
}

// The docstring is no statement of the body: a module of nothing else (or of comments) sets nothing.
bool has_statements(py::handle module_node) { return py::len(qm::attr(module_node, QM_NAME("body"))) > 0; }

}  // namespace

py::list named_settings_modules(py::handle settings_modpath) {
    py::list names;
    if (settings_modpath.is_none()) return names;
    if (py::isinstance<py::str>(settings_modpath)) {
        if (py::len(settings_modpath)) names.append(settings_modpath);
        return names;
    }
    for (py::handle name : settings_modpath)
        if (py::isinstance<py::str>(name) && py::len(name) && !names.contains(name)) names.append(name);
    return names;
}

py::object django_defaults(py::handle version) {
    py::object series = version.is_none() ? qm::project_django_series() : py::reinterpret_borrow<py::object>(version);
    return qm::peer::dependencies::get_default_django_settings()(series);
}

std::vector<Violation> judge(py::handle settings_modpath, py::handle defaults, py::object replacement,
                             std::set<std::string> *modules_read) {
    SettingsChain chain(std::move(replacement));
    Findings findings;
    for (py::handle name : named_settings_modules(settings_modpath)) {
        py::object module_node = chain.module(name);
        if (!module_node || !has_statements(module_node)) continue;
        judge_statements(chain, module_node, findings);
        judge_switches(chain, module_node, defaults, findings);
    }
    if (modules_read) *modules_read = chain.modules_read();
    std::vector<Violation> found = findings.take();
    std::stable_sort(found.begin(), found.end(),
                     [](const Violation &a, const Violation &b) { return std::string(a.id) < b.id; });
    return found;
}

void init_detectors(py::module_ &m) {
    // Detectors: module_node, settings_modpath (the named settings modules) and django_version (a
    // series; None for that of the current call's project, else the newest), by keyword; true when the
    // judgement of those modules, with this tree standing for its module, finds the rule broken on it.
    for (const qm::FixRow &row : FIXES) {
        std::string id = row.id;
        qm::def(
            m, row.detector,
            [id](py::object module_node, py::object settings_modpath, py::object django_version) {
                if (!qm::is_instance(module_node, QM_NODE_CLASS("Module"))) return false;
                py::object name = qm::attr(module_node, QM_NAME("name"));
                for (const Violation &violation : judge(settings_modpath, django_defaults(django_version), module_node))
                    if (id == violation.id && violation.module_name.equal(name)) return true;
                return false;
            },
            py::arg("module_node"), py::arg("settings_modpath") = py::none(), py::arg("django_version") = py::none());
    }
}

}  // namespace settings
