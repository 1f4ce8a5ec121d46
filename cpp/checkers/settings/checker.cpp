// The settings checker: reports the rules on every module the linter option settings-files names.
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

// The settings modules the linter was told about (dotted paths); empty when the option is absent.
py::list settings_files(py::handle checker) {
    py::object config = qm::attr(qm::attr(checker, QM_NAME("linter")), QM_NAME("config"));
    py::object files = qm::attr_or(config, QM_NAME("settings_files"), py::none());
    if (files.is_none()) return py::list();
    if (py::isinstance<py::str>(files)) return py::list(files.attr("split")(","));
    return py::list(files);
}

bool is_named_settings_module(py::handle checker, py::handle module_node) {
    for (py::handle modpath : settings_files(checker))
        if (is_settings_module(module_node, modpath)) return true;
    return false;
}

void visit_module(py::object self, py::object node) {
    if (!is_named_settings_module(self, node)) return;
    for (const qm::Message &message : MESSAGES) {
        py::object at = violation_node(node, message.id);
        if (!at.is_none()) self.attr("add_message")(message.id, "node"_a = at, "args"_a = py::dict());
    }
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    qm::make_checker(m, "settings", qm::message_table(MESSAGES), qm::option_table({}),
                     {{"visit_module", qm::method("visit_module", &visit_module, py::arg("self"), py::arg("node"))}});
}

}  // namespace settings
