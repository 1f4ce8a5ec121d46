// The settings checker: judges the settings modules the linter option settings-files names, as Django
// loads each, and reports each finding on the module it stands on (a named module, or a module one of
// them imports everything from) while that module is linted.
#include "settings.hpp"

namespace settings {
namespace {

constexpr qm::Message MESSAGES[] = {
    {"C4005", "hard-coded-secret-key", "SECRET_KEY is written into the settings module"},
    {"C4007", "missing-security-middleware", "SecurityMiddleware is missing from MIDDLEWARE"},
    {"C4008", "missing-xframe-middleware", "XFrameOptionsMiddleware is missing from MIDDLEWARE"},
    {"C4009", "missing-csrf-middleware", "CsrfViewMiddleware is missing from MIDDLEWARE"},
    {"C4010", "missing-hsts-seconds", "SECURE_HSTS_SECONDS is not set"},
    {"C4011", "missing-hsts-subdomains", "SECURE_HSTS_INCLUDE_SUBDOMAINS is not enabled"},
    {"C4012", "missing-content-type-nosniff", "SECURE_CONTENT_TYPE_NOSNIFF is not enabled"},
    {"C4013", "missing-ssl-redirect", "SECURE_SSL_REDIRECT is not enabled"},
    {"C4014", "insecure-session-cookie", "SESSION_COOKIE_SECURE is not enabled"},
    {"C4015", "session-cookie-httponly-off", "SESSION_COOKIE_HTTPONLY is switched off"},
    {"C4016", "insecure-csrf-cookie", "CSRF_COOKIE_SECURE is not enabled"},
    {"C4017", "missing-hsts-preload", "SECURE_HSTS_PRELOAD is not enabled"},
};

// The modules the settings rules read in this run, kept on the checker: worked out at the first module
// it visits, again when the option changes. Never pickled with the linter (a parallel run's workers
// work them out each for itself).
constexpr const char *READ_MODULES_ATTRIBUTE = "_quillmend_settings_modules";

// The settings modules the linter was told about (dotted paths); empty when the option is absent.
py::tuple settings_files(py::handle checker) {
    py::object config = qm::attr(qm::attr(checker, QM_NAME("linter")), QM_NAME("config"));
    py::object files = qm::attr_or(config, QM_NAME("settings_files"), py::none());
    if (py::isinstance<py::str>(files)) files = files.attr("split")(",");
    return py::tuple(named_settings_modules(files));
}

// The default settings of the series the linter checks (its django-version option; a linter without
// the option checks the newest series).
py::object linter_defaults(py::handle checker) {
    py::object config = qm::attr(qm::attr(checker, QM_NAME("linter")), QM_NAME("config"));
    py::object version = qm::attr_or(config, QM_NAME("django_version"), py::none());
    return qm::peer::dependencies::get_default_django_settings()(version);
}

// The names of the named settings modules and of the modules they import everything from.
py::set modules_read(py::handle checker, py::handle named) {
    py::object kept = qm::attr_or(checker, py::str(READ_MODULES_ATTRIBUTE), py::none());
    if (!kept.is_none() && py::object(kept[py::int_(0)]).equal(named)) return kept[py::int_(1)];
    py::set names(py::reinterpret_borrow<py::object>(named));
    std::set<std::string> read;
    // A judgement that fails on an unexpected tree reads no further, as any failing rule step.
    qm::hook_step([&] { judge(named, linter_defaults(checker), py::object(), &read); });
    for (const std::string &name : read) names.add(py::str(name));
    py::setattr(checker, READ_MODULES_ATTRIBUTE, py::make_tuple(named, names));
    return names;
}

// Each finding on the visited module, judged with the visited tree standing for its module: the
// engine's tree of a file, or of a text linted in memory, is the one reported on.
void visit_module(py::object self, py::object node) {
    py::tuple named = settings_files(self);
    py::object name = qm::attr(node, QM_NAME("name"));
    if (!modules_read(self, named).contains(name)) return;
    qm::hook_step([&] {
        for (const Violation &violation : judge(named, linter_defaults(self), node))
            if (violation.module_name.equal(name)) qm::report(self, violation.id, violation.node, py::dict());
    });
}

py::dict getstate(py::object self) {
    py::dict state = py::reinterpret_steal<py::dict>(PyDict_Copy(self.attr("__dict__").ptr()));
    if (!state) throw py::error_already_set();
    if (state.contains(READ_MODULES_ATTRIBUTE)) PyDict_DelItemString(state.ptr(), READ_MODULES_ATTRIBUTE);
    return state;
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_checker(m, "settings", MESSAGES, qm::option_table({}),
                     {qm::hook("visit_module", &visit_module),
                      {"__getstate__", qm::method("__getstate__", &getstate, py::arg("self"))}});
}

}  // namespace settings
