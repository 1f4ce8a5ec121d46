// Call editing for the rule modules' detectors and fixers: callee names, the assigned member name,
// keyword insertion, position hand-over to replacement nodes, and astroid's const_factory.
#include "helpers.hpp"

namespace helpers {
namespace {

bool is_attribute(py::handle node) { return qm::is_instance(node, QM_IMPORT("astroid.nodes", "Attribute")); }
bool is_name(py::handle node) { return qm::is_instance(node, QM_IMPORT("astroid.nodes", "Name")); }

py::object get_function_name(py::object node) {
    py::object func = qm::attr(node, QM_NAME("func"));
    if (is_attribute(func)) return qm::attr(func, QM_NAME("attrname"));
    if (is_name(func)) return qm::attr(func, QM_NAME("name"));
    return py::none();
}

void set_function_name(py::object node, py::object new_name) {
    py::object func = qm::attr(node, QM_NAME("func"));
    if (is_attribute(func))
        func.attr(QM_NAME("attrname")) = new_name;
    else if (is_name(func))
        func.attr(QM_NAME("name")) = new_name;
    else
        qm::raise(PyExc_NotImplementedError);
}

// The name a plain `name = ...` statement assigns the node's value to, climbing statement by
// statement to the module.
py::object get_member_name(py::object node) {
    py::handle assign_class = QM_IMPORT("astroid.nodes", "Assign");
    py::object statement = statement_of(node);
    while (!qm::is_instance(statement, assign_class)) {
        py::object parent = qm::attr(statement, QM_NAME("parent"));
        if (parent.is_none()) return py::none();
        statement = statement_of(parent);
    }
    py::object target = qm::attr(statement, QM_NAME("targets"))[py::int_(0)];
    if (qm::is_instance(target, QM_IMPORT("astroid.nodes", "AssignName"))) return qm::attr(target, QM_NAME("name"));
    return py::none();
}

// A trailing `**options` stays last.
void add_to_keywords(py::object keywords, py::object keyword) {
    size_t count = py::len(keywords);
    if (count > 0) {
        py::object last = keywords[py::int_(count - 1)];
        py::object text = qm::attr(last, QM_NAME("as_string"))();
        if (py::cast<bool>(text.attr("startswith")("**"))) {
            keywords.attr("insert")(count - 1, keyword);
            return;
        }
    }
    keywords.attr("append")(keyword);
}

py::object preserve_metadata(py::object new_node, py::object old_node) {
    py::object lineno = qm::attr(old_node, QM_NAME("lineno"));
    for (py::handle node : QM_IMPORT("asttokens.util", "walk")(new_node)) node.attr(QM_NAME("lineno")) = lineno;
    // The expressions of an f-string have no token marks before Python 3.12: there are none to keep.
    for (py::handle mark : {QM_NAME("first_token"), QM_NAME("last_token")}) {
        py::object token = qm::attr_or(old_node, mark, py::none());
        if (!token.is_none()) new_node.attr(mark) = token;
    }
    new_node.attr(QM_NAME("col_offset")) = qm::attr(old_node, QM_NAME("col_offset"));
    new_node.attr(QM_NAME("parent")) = qm::attr(old_node, QM_NAME("parent"));
    return new_node;
}

// astroid kept const_factory on its top level in older releases and in astroid.nodes later.
py::object find_const_factory() {
    py::module_ astroid = py::module_::import("astroid");
    if (qm::has_attr(astroid, QM_NAME("const_factory"))) return qm::attr(astroid, QM_NAME("const_factory"));
    py::module_ nodes = py::module_::import("astroid.nodes");
    if (qm::has_attr(nodes, QM_NAME("const_factory"))) return qm::attr(nodes, QM_NAME("const_factory"));
    qm::raise(PyExc_ImportError, "cannot import name 'const_factory' from 'astroid' or 'astroid.nodes'");
}

}  // namespace

void init_calls(py::module_ &m) {
    m.attr("const_factory") = find_const_factory();
    qm::def(m, "get_function_name", &get_function_name, py::arg("node"));
    qm::def(m, "set_function_name", &set_function_name, py::arg("node"), py::arg("new_name"));
    qm::def(m, "get_member_name", &get_member_name, py::arg("node"));
    qm::def(m, "add_to_keywords", &add_to_keywords, py::arg("keywords"), py::arg("keyword"));
    qm::def(m, "preserve_metadata", &preserve_metadata, py::arg("new_node"), py::arg("old_node"));
}

}  // namespace helpers
