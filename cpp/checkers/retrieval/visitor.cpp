// The fix registry of the QuerySet rules: the fixers of the requested message ids, each paired with
// the detector that picks the nodes it rewrites.
#include "retrieval.hpp"

namespace retrieval {
namespace {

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

// In the order they are registered for each requested id.
std::vector<qm::Fix> fixes(py::module_ &module) {
    auto fn = [&module](const char *name) -> py::object { return module.attr(name); };
    return {
        {"C9000", "Call", fn("transform_queryset_length"), fn("is_queryset_length")},
        {"C9001", "Attribute", fn("transform_indirect_fk_lookup"), fn("is_indirect_fk_lookup")},
        {"C9002", "Compare", fn("transform_queryset_exists_compare"), fn("is_inefficient_queryset_exists")},
        {"C9002", "UnaryOp", fn("transform_queryset_exists_count_unaryop"),
         on_field(QM_NAME("operand"), "operand_is_queryset_count", &is_queryset_count)},
        {"C9002", "If", fn("transform_queryset_exists_count_if"),
         on_field(QM_NAME("test"), "test_is_queryset_count", &is_queryset_count)},
        {"C9003", "UnaryOp", fn("transform_queryset_exists_naked_unaryop"),
         on_field(QM_NAME("operand"), "operand_is_queryset", &is_queryset)},
        {"C9003", "If", fn("transform_queryset_exists_naked_if"),
         on_field(QM_NAME("test"), "test_is_queryset", &is_queryset)},
    };
}

}  // namespace

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(m, &fixes, "A NodeTransformVisitor holding the QuerySet fixes of the requested message ids.");
}

}  // namespace retrieval
