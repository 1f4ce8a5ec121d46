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

bool requested(py::handle message_ids, const char *id) {
    int found = PySequence_Contains(message_ids.ptr(), py::str(id).ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

py::object build_transformer_visitor(py::object message_ids, py::object settings_modpath) {
    py::module_ module = qm::peer::settings::module();
    py::object visitor = qm::peer::helpers::NodeTransformVisitor()();
    for (std::size_t i = 0; i < FIX_ROW_COUNT; ++i) {
        const FixRow &row = FIX_ROWS[i];
        if (!requested(message_ids, row.id)) continue;
        py::object detector = module.attr(row.detector);
        py::cpp_function predicate(
            [detector, settings_modpath](py::object node) -> py::object {
                return detector("module_node"_a = node, "settings_modpath"_a = settings_modpath);
            },
            py::arg("node"));
        visitor.attr("register_transform")(QM_IMPORT("astroid.nodes", "Module"), module.attr(row.fixer), predicate);
    }
    return visitor;
}

}  // namespace

void init_suggestions(py::module_ &m) {
    qm::def(m, "remove_node", &remove_node, py::arg("atok"), py::arg("node"), py::arg("start"), py::arg("end"));
    qm::def(m, "build_transformer_visitor", &build_transformer_visitor, py::arg("message_ids"),
            py::arg("settings_modpath") = py::none());
}

}  // namespace settings
