#include "qm/rules.hpp"

#include "qm/qm.hpp"

namespace qm {

py::dict message_table(std::initializer_list<Message> messages) {
    py::handle context_string = peer::helpers::context_string();
    py::dict msgs;
    for (const Message &message : messages)
        msgs[message.id] = py::make_tuple(context_string(), message.symbol, message.description);
    return msgs;
}

py::object make_codes(py::module_ &module, std::initializer_list<Message> messages) {
    py::dict ns;
    for (const Message &message : messages) ns[message.id] = message.id;
    return make_class(module, "Codes", py::make_tuple(py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyBaseObject_Type))), ns);
}

py::tuple option_table(std::initializer_list<Option> options) {
    py::list table;
    for (const Option &option : options) {
        py::dict settings("default"_a = option.default_value, "type"_a = option.type,
                          "metavar"_a = option.metavar, "help"_a = option.help);
        table.append(py::make_tuple(option.name, settings));
    }
    return py::tuple(table);
}

py::object make_checker(py::module_ &module, const char *name, py::dict msgs, py::tuple options,
                        std::vector<std::pair<const char *, py::object>> hooks) {
    py::dict ns;
    ns["__implements__"] = QM_IMPORT("pylint.interfaces", "IAstroidChecker");
    ns["name"] = name;
    ns["msgs"] = msgs;
    ns["options"] = options;
    for (auto &hook : hooks) ns[hook.first] = hook.second;
    return make_class(module, "Checker", py::make_tuple(QM_IMPORT("pylint.checkers", "BaseChecker")), ns);
}

py::object checker_option(py::handle checker, const char *attribute) {
    return attr(attr(attr(checker, QM_NAME("linter")), QM_NAME("config")), py::str(attribute));
}

py::list sorted_ids(py::handle message_ids) {
    py::list ids(py::reinterpret_borrow<py::object>(message_ids));
    ids.attr("sort")();
    return ids;
}

py::object make_transformer_visitor(py::module_ &module, py::handle ordered_ids, const std::vector<Fix> &fixes) {
    py::object visitor = peer::helpers::NodeTransformVisitor()();
    py::object register_transform = visitor.attr("register_transform");
    py::object codes = module.attr("Codes");
    py::module_ nodes = py::module_::import("astroid.nodes");
    for (py::handle id : ordered_ids)
        for (const Fix &fix : fixes)
            if (id.equal(codes.attr(fix.id))) register_transform(nodes.attr(fix.node_class), fix.fixer, fix.detector);
    return visitor;
}

void def_transformer_visitor(py::module_ &module, std::function<std::vector<Fix>(py::module_ &)> fixes,
                             const char *doc) {
    py::module_ m = module;
    m.def(
        "build_transformer_visitor",
        [m, fixes](py::object message_ids) mutable {
            return make_transformer_visitor(m, sorted_ids(message_ids), fixes(m));
        },
        py::arg("message_ids"), doc);
}

}  // namespace qm
