// The fixes of the settings rules, read by build_transformer_visitor, by the in-memory fixer and by
// the suggestion builder.
#pragma once
#include "qm/rules.hpp"

namespace settings {
namespace py = pybind11;

// Each rewrites the settings module node; in Codes order.
constexpr qm::FixRow FIXES[] = {
    {"C4007", "Module", "add_security_middlware", "is_missing_security_middleware"},
    {"C4008", "Module", "add_xframe_middlware", "is_missing_xframe_middleware"},
    {"C4009", "Module", "add_csrf_middlware", "is_missing_csrf_middleware"},
    {"C4010", "Module", "add_hsts_seconds", "is_missing_secure_hsts_seconds"},
    {"C4011", "Module", "add_hsts_subdomains", "is_missing_secure_hsts_subdomains"},
    {"C4012", "Module", "add_secure_content_type_nosniff", "is_missing_secure_content_type_nosniff"},
    {"C4013", "Module", "add_secure_ssl_redirect", "is_missing_secure_ssl_redirect"},
    {"C4014", "Module", "add_session_cookie_secure", "is_missing_session_cookie_secure"},
    {"C4015", "Module", "remove_session_cookie_http_only", "is_session_cookie_http_only_insecure"},
    {"C4016", "Module", "add_csrf_cookie_secure", "is_missing_csrf_cookie_secure"},
    {"C4017", "Module", "add_hsts_preload", "is_missing_secure_hsts_preload"},
};

// The ids whose flagged statement remove_node rewrites itself, for a suggestion: the secret key
// (C4005) and the switched-off SESSION_COOKIE_HTTPONLY (C4015).
constexpr const char *REMOVE_NODE_IDS[] = {"C4005", "C4015"};

// The predicate of a settings fix: its detector asked about the node as the module named by
// `settings_modpath` (a detector answers only for that module).
inline py::object settings_module_predicate(py::object detector, py::object settings_modpath) {
    return py::cpp_function(
        [detector, settings_modpath](py::object node) -> py::object {
            return detector(py::arg("module_node") = node, py::arg("settings_modpath") = settings_modpath);
        },
        py::arg("node"));
}

}  // namespace settings
