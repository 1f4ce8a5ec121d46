// What the suggestion builder and the fixers call: the statement rewrite for C4005 and C4015, and the
// fix registry for the other rules.
#include "settings.hpp"

namespace settings {
namespace {

constexpr const char *SECRET_KEY_FROM_ENVIRONMENT = "SECRET_KEY = os.environ[\"DJANGO_SECRET_KEY\"]";

// The replacement text for a statement: the secret key read from the environment instead of the
// source, or nothing at all for a switched-off SESSION_COOKIE_HTTPONLY (Django's default is on).
// None when the statement is neither.
py::object replacement_text(py::handle node) {
    if (is_hard_coded_secret_key(node)) {
        py::object module_node = node.attr("root")();
        bool has_os = qm::attr(module_node, QM_NAME("locals")).contains("os");
        return py::str(std::string(has_os ? "" : "import os\n") + SECRET_KEY_FROM_ENVIRONMENT);
    }
    if (is_insecure_http_only(node)) return py::str("");
    return py::none();
}

py::tuple remove_node(py::object atok, py::object node, py::object start, py::object end) {
    return py::make_tuple(start, end, replacement_text(node));
}

// A settings fix answers only for the settings module named by build_transformer_visitor's
// settings_modpath.
void add_settings_fix(py::module_ &module, py::handle visitor, const qm::FixRow &row, py::handle settings_modpath) {
    py::object predicate = settings_module_predicate(module.attr(row.detector), py::reinterpret_borrow<py::object>(settings_modpath));
    qm::register_fix(visitor, module, row, predicate);
}

}  // namespace

void init_suggestions(py::module_ &m) {
    qm::def(m, "remove_node", &remove_node, py::arg("atok"), py::arg("node"), py::arg("start"), py::arg("end"));
    qm::def_transformer_visitor(
        m, FIXES, "A NodeTransformVisitor holding the settings fixes of the requested message ids, for the settings module "
        "named by settings_modpath.",
        {qm::FixSelection::by_table, "settings_modpath", py::none(), nullptr, &add_settings_fix});
}

}  // namespace settings
