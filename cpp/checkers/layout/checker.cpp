// Model layout: models per module, member order, shared name prefixes.
//
// The walk collects the names of the module's model classes and checks the members of each model
// as it meets them (C3002); leaving the module reports too many models (C3000) and a name prefix
// shared by too many of them (C3003). Whether a class is a model and whether a node declares a
// field is asked once per node and kept until the module is left. A node of a shape the rules do
// not expect gives no message; the lint of the file goes on.
#include "layout.hpp"

namespace layout {
namespace {
using namespace pybind11::literals;

constexpr qm::Message MESSAGES[] = {
    {"C3000", "tall-models", "To many models"},
    {"C3002", "model-method-order", "Wrong method order"},
    {"C3003", "model-common-prefix", "Common application prefix"},
};

// self.<name>, a new dict when visit_module has not made one.
py::dict instance_dict(py::handle self, py::handle name) {
    py::object value = qm::attr_or(self, name, py::none());
    if (!PyDict_Check(value.ptr())) {
        value = py::dict();
        py::setattr(self, name, value);
    }
    return py::reinterpret_borrow<py::dict>(value);
}

py::list model_names(py::handle self) {
    py::object value = qm::attr_or(self, QM_NAME("model_names"), py::none());
    if (!PyList_Check(value.ptr())) {
        value = py::list();
        py::setattr(self, QM_NAME("model_names"), value);
    }
    return py::reinterpret_borrow<py::list>(value);
}

// For a class or method: whether it stands in the body of a model class (the frame of its parent,
// which sees through if, try and loop blocks of that body). Asked only for members that
// check_attribute_order can report on.
void route_member(py::handle self, ModuleFacts &facts, py::handle member) {
    if (!could_break_standard_order(facts, member)) return;
    py::object owner = qm::attr(qm::attr(member, QM_NAME("parent")), QM_NAME("frame"))();
    if (facts.is_model(owner)) qm::attr(self, QM_NAME("check_attribute_order"))(member);
}

void visit_module(py::object self, py::object node) {
    py::setattr(self, QM_NAME("model_names"), py::list());
    py::setattr(self, QM_NAME("_model_classes"), py::dict());
    py::setattr(self, QM_NAME("_field_declarations"), py::dict());
    py::setattr(self, QM_NAME("_statement_siblings"), py::dict());
}

void leave_module(py::object self, py::object node) {
    py::list names = model_names(self);
    qm::hook_step([&] {
        py::int_ count(PyList_GET_SIZE(names.ptr()));
        py::object maximum = qm::checker_option(self, "max_models");
        if (!less_than(count, maximum))
            report(self, "C3000", qm::attr(node, QM_NAME("root"))(), py::dict("count"_a = count, "maximum"_a = maximum));
    });
    qm::hook_step([&] {
        if (PyList_GET_SIZE(names.ptr()) == 0) return;
        py::object counter = qm::peer::layout::module().attr("get_longest_common_prefix")(
            "values"_a = names, "min_length"_a = qm::checker_option(self, "min_common_model_prefix_length"));
        py::object prefix = widest_shared_prefix(counter, qm::checker_option(self, "max_common_model_prefix"));
        if (prefix.is_none() || !truthy(prefix)) return;
        report(self, "C3003", qm::attr(node, QM_NAME("root"))(),
               py::dict("count"_a = counter[prefix], "prefix"_a = prefix));
    });
    // The answers about this module's nodes are of no use beyond it.
    py::setattr(self, QM_NAME("_model_classes"), py::none());
    py::setattr(self, QM_NAME("_field_declarations"), py::none());
    py::setattr(self, QM_NAME("_statement_siblings"), py::none());
}

void visit_call(py::object self, py::object node) {
    qm::hook_step([&] {
        ModuleFacts facts(self);
        check_field_below_meta(self, facts, node);
    });
}

void visit_functiondef(py::object self, py::object node) {
    qm::hook_step([&] {
        ModuleFacts facts(self);
        route_member(self, facts, node);
    });
}

void visit_classdef(py::object self, py::object node) {
    qm::hook_step([&] {
        ModuleFacts facts(self);
        // Every model counts, abstract and nested ones too; the order rule leaves models alone.
        if (facts.is_model(node)) {
            model_names(self).append(qm::attr(node, QM_NAME("name")));
            return;
        }
        route_member(self, facts, node);
    });
}

}  // namespace

ModuleFacts::ModuleFacts(py::handle checker)
    : models(instance_dict(checker, QM_NAME("_model_classes"))),
      fields(instance_dict(checker, QM_NAME("_field_declarations"))),
      siblings(instance_dict(checker, QM_NAME("_statement_siblings"))) {}

void init_checker(py::module_ &m) {
    py::tuple options = qm::option_table({
        {"max-models", "int", py::int_(10), "<int>", "Maximum number of models per module"},
        {"min-common-model-prefix-length", "int", py::int_(4), "<int>", "Minimum length of model prefixes"},
        {"max-common-model-prefix", "int", py::int_(4), "<int>",
         "Maximum number of models that can have the same prefix"},
    });
    Hooks hooks = {qm::hook("visit_module", &visit_module), qm::hook("leave_module", &leave_module)};
    for (auto &method : member_order_methods()) hooks.push_back(method);
    hooks.push_back(qm::hook("visit_call", &visit_call));
    hooks.push_back(qm::hook("visit_functiondef", &visit_functiondef));
    hooks.push_back(qm::hook("visit_classdef", &visit_classdef));
    qm::make_checker(m, "models", MESSAGES, options, hooks);
}

}  // namespace layout
