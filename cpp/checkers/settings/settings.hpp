// The parts of the settings rule module, each defining its names on the module, and what they share:
// the rule tables, the readers of settings statements, the settings a module leaves bound once it has
// run (with the modules it imports everything from), and the judgement of the named settings modules.
#pragma once
#include "qm/qm.hpp"

#include "fixes.hpp"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace settings {
namespace py = pybind11;
using namespace pybind11::literals;

// --- the rules -------------------------------------------------------------------------------------

// A middleware that must be in MIDDLEWARE; its fixer and detector are the fix row of its id.
struct MiddlewareRule {
    const char *id;
    const char *entry;
};

inline constexpr MiddlewareRule MIDDLEWARE_RULES[] = {
    {"C4007", "django.middleware.security.SecurityMiddleware"},
    {"C4008", "django.middleware.clickjacking.XFrameOptionsMiddleware"},
    {"C4009", "django.middleware.csrf.CsrfViewMiddleware"},
};

// A setting that must be switched on; `value` is what the fixer writes (a boolean unless is_bool is
// false). Its fixer and detector are the fix row of its id. A false value (False, 0) is insecure, so
// is leaving it unset where the default of the project's Django series is false.
struct SettingRule {
    const char *id;
    const char *setting;
    bool is_bool;
    long value;
};

// HSTS starts with one hour: a long max-age locks browsers out of plain HTTP for that long.
inline constexpr SettingRule SETTING_RULES[] = {
    {"C4010", "SECURE_HSTS_SECONDS", false, 3600},
    {"C4011", "SECURE_HSTS_INCLUDE_SUBDOMAINS", true, 1},
    {"C4012", "SECURE_CONTENT_TYPE_NOSNIFF", true, 1},
    {"C4013", "SECURE_SSL_REDIRECT", true, 1},
    {"C4014", "SESSION_COOKIE_SECURE", true, 1},
    {"C4016", "CSRF_COOKIE_SECURE", true, 1},
    {"C4017", "SECURE_HSTS_PRELOAD", true, 1},
};

inline constexpr const char *HTTP_ONLY_SETTING = "SESSION_COOKIE_HTTPONLY";
inline constexpr const char *SECRET_KEY_SETTING = "SECRET_KEY";
inline constexpr const char *MIDDLEWARE_SETTING = "MIDDLEWARE";

// --- reading settings statements (reading.cpp) -----------------------------------------------------

// `name = value` as a plain statement of the module body.
bool assigns(py::handle statement, const char *name);

// The last module-level `name = ...` statement, or none.
py::object last_assignment(py::handle module_node, const char *name);

bool is_false_literal(py::handle node);

// The statements remove_node knows how to rewrite.
bool is_hard_coded_secret_key(py::handle node);
bool is_insecure_http_only(py::handle node);

// The list or tuple of literal texts a MIDDLEWARE assignment sets; none for any other value.
py::object middleware_display(py::handle statement);

// Position of the entry naming `entry`'s class among the middleware entries (by the class name: a
// subclass or replacement of Django's class under the same name counts), or -1.
long middleware_index(py::handle display, const char *entry);

// True when the statement imports everything from a module (`from .local import *`), also inside a
// `try` or `if`.
bool imports_everything(py::handle statement);

// True when the statement may bind any name of the module, out of sight of the syntax: it hands the
// module or its namespace to code (`Settings.load_settings(__name__)`, `setattr(sys.modules[__name__],
// ...)`, `globals().update(...)`, `globals()[name] = ...`).
bool binds_names_dynamically(py::handle statement);

// Where a new setting goes in a module body: at its end, but above the statements that end the module
// by importing everything from another settings module (`from .local_settings import *`, also inside
// `try` or `if`), so that those keep overriding what is set here; after them when the module holds
// nothing else (they bring in the base it builds on).
Py_ssize_t new_setting_position(py::list body);

// The statement a missing setting is reported on: the one the fix puts the new setting after (or,
// when nothing precedes that place, before); the module itself when its body is empty.
py::object new_setting_anchor(py::handle module_node);

// --- what a module leaves bound (chain.cpp) ---------------------------------------------------------

// What a setting is bound to once a settings module has run, the modules it imports everything from
// included, in statement order.
struct Binding {
    enum Kind { UNSET, ASSIGNED, UNKNOWN };
    Kind kind = UNSET;
    py::object statement;  // ASSIGNED: the module-level `SETTING = value` that set it last
};

// The settings modules as Django loads them: each module by its name, the star imports followed.
// Everything a module binds in another way than a plain module-level assignment (a condition, an
// import of the name, `+=`, a star import that cannot be followed) counts as deliberately set
// (UNKNOWN). Answers are kept for the life of the object.
class SettingsChain {
  public:
    // `replacement`: a module tree that stands for the module of its name (one being fixed), or null.
    explicit SettingsChain(py::object replacement = py::object());

    // The tree of the module named `name`, or null when it cannot be found or built.
    py::object module(py::handle name);

    // With `bound_once`, a module's own assignment counts only when it is the module's one binding of
    // the setting (a list extended later cannot be read as written).
    Binding binding(py::handle module_node, const char *setting, bool bound_once = false);

    // The names of the modules whose bindings were worked out so far.
    const std::set<std::string> &modules_read() const { return read_; }

  private:
    Binding evaluate(py::handle module_node, const char *setting, bool bound_once);
    // The first statement of the module body that binds names dynamically (binds_names_dynamically),
    // or None; worked out once per module.
    py::object first_dynamic_statement(py::handle module_node, const std::string &name);

    py::object replacement_;
    std::map<std::string, py::object> modules_;
    std::map<std::pair<std::string, std::string>, Binding> bindings_;
    std::set<std::string> running_;
    std::set<std::string> read_;
    std::map<std::string, py::object> first_dynamic_;
};

// --- the judgement (judgement.cpp) -------------------------------------------------------------------

// One finding: rule `id` broken on the statement `node` of the module named `module_name`.
struct Violation {
    const char *id;
    py::object module_name;
    py::object node;
};

// The settings modules named by `settings_modpath`: a dotted module name, a sequence of them, or none.
py::list named_settings_modules(py::handle settings_modpath);

// The default-settings module of the Django series `version` (dependencies.get_default_django_settings:
// the newest series' for None or a series without defaults); for None, the series the dependency files
// of the project of the current call ask for, when they name one.
py::object django_defaults(py::handle version);

// The rules judged on each named settings module as Django loads it: a setting is what the module and
// the modules it imports everything from leave it bound to, else its default in `defaults` (a
// default-settings module). A setting left unset where its default is insecure is reported once on
// the named module (at new_setting_anchor); one bound to an insecure value on the statement that binds
// it, in whichever module that stands (once, however many named modules load it). A named module with
// no statement besides its docstring is not judged. `replacement` as for SettingsChain. `modules_read`,
// when given, receives the names of the modules the judgement read (the named modules and those they
// import everything from).
std::vector<Violation> judge(py::handle settings_modpath, py::handle defaults, py::object replacement = py::object(),
                             std::set<std::string> *modules_read = nullptr);

void init_detectors(py::module_ &m);    // a detector per fix row (judgement.cpp)
void init_fixers(py::module_ &m);       // the fixers (fixers.cpp)
void init_checker(py::module_ &m);      // msgs, Codes and the rule checker
void init_suggestions(py::module_ &m);  // remove_node and build_transformer_visitor

}  // namespace settings
