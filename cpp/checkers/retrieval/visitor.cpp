// The fix registry of the QuerySet rules: the fixers of the requested message ids, each paired with
// the detector that picks the nodes it rewrites.
#include "retrieval.hpp"

namespace retrieval {
namespace {

#define NODE_CLASS(name) QM_IMPORT("astroid.nodes", name)

// A detector of a statement's or operation's part (`if` test, unary operand), made per call.
// `field` is an interned name that lives as long as the process.
template <typename Detector>
py::object on_field(py::handle field, const char *name, Detector detector) {
    return py::cpp_function(
        [field, detector](py::object node) -> py::object {
            return detector(qm::attr_or(node, field, py::none()));
        },
        py::name(name), py::arg("node"));
}

py::object build_transformer_visitor(py::module_ module, py::object message_ids) {
    py::object visitor = qm::import_package_module("helpers").attr("NodeTransformVisitor")();
    py::object register_transform = visitor.attr("register_transform");
    py::object codes = module.attr("Codes");
    auto fn = [&module](const char *name) -> py::object { return module.attr(name); };

    py::list ids(message_ids);
    ids.attr("sort")();
    for (py::handle id : ids) {
        if (id.equal(codes.attr("C9000")))
            register_transform(NODE_CLASS("Call"), fn("transform_queryset_length"), fn("is_queryset_length"));
        if (id.equal(codes.attr("C9001")))
            register_transform(NODE_CLASS("Attribute"), fn("transform_indirect_fk_lookup"),
                               fn("is_indirect_fk_lookup"));
        if (id.equal(codes.attr("C9002"))) {
            register_transform(NODE_CLASS("Compare"), fn("transform_queryset_exists_compare"),
                               fn("is_inefficient_queryset_exists"));
            register_transform(NODE_CLASS("UnaryOp"), fn("transform_queryset_exists_count_unaryop"),
                               on_field(QM_NAME("operand"), "operand_is_queryset_count", &is_queryset_count));
            register_transform(NODE_CLASS("If"), fn("transform_queryset_exists_count_if"),
                               on_field(QM_NAME("test"), "test_is_queryset_count", &is_queryset_count));
        }
        if (id.equal(codes.attr("C9003"))) {
            register_transform(NODE_CLASS("UnaryOp"), fn("transform_queryset_exists_naked_unaryop"),
                               on_field(QM_NAME("operand"), "operand_is_queryset", &is_queryset));
            register_transform(NODE_CLASS("If"), fn("transform_queryset_exists_naked_if"), on_field(QM_NAME("test"), "test_is_queryset", &is_queryset));
        }
    }
    return visitor;
}

}  // namespace

void init_visitor(py::module_ &m) {
    py::module_ module = m;
    m.def(
        "build_transformer_visitor",
        [module](py::object message_ids) { return build_transformer_visitor(module, message_ids); },
        py::arg("message_ids"),
        "A NodeTransformVisitor holding the QuerySet fixes of the requested message ids.");
}

}  // namespace retrieval
