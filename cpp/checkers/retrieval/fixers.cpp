// Fixers of the QuerySet rules. Each takes the node its detector admitted and returns what is to
// stand in its place: len(qs) -> qs.count() (qs.exists() where only its truth counts), a.b.pk -> a.b_id,
// qs.count() > 0 -> qs.exists(), `if qs:` -> `if qs.exists():`.
#include "retrieval.hpp"

#include <initializer_list>

namespace retrieval {
using namespace pybind11::literals;

namespace {

// Expressions that a trailing `.count()` or `.exists()` applies to as a whole.
bool binds_tightly(py::handle node) {
    static PyObject *kinds = [] {
        py::tuple kinds = py::make_tuple(QM_NODE_CLASS("Name"), QM_NODE_CLASS("Attribute"), QM_NODE_CLASS("Call"),
                                         QM_NODE_CLASS("Subscript"), QM_NODE_CLASS("List"), QM_NODE_CLASS("Tuple"),
                                         QM_NODE_CLASS("Set"), QM_NODE_CLASS("Dict"), QM_NODE_CLASS("ListComp"),
                                         QM_NODE_CLASS("SetComp"), QM_NODE_CLASS("DictComp"), QM_NODE_CLASS("GeneratorExp"));
        return kinds.release().ptr();
    }();
    return qm::is_instance(node, kinds);
}

// The printed text of `node` as the receiver of a method call: `a or b` becomes `(a or b)`, so that
// the call does not bind to its last operand alone.
std::string receiver_text(py::handle node) {
    std::string text = py::str(qm::attr(node, QM_NAME("as_string"))());
    if (binds_tightly(node)) return text;
    return "(" + text + ")";
}

py::object parse_expression(const std::string &text) { return QM_IMPORT("astroid", "extract_node")(text); }

// `new_node` stands for the source of `old_node`: it takes the marks named that `old_node` has. With the
// end of that stretch as well as its start, the printer finds the node's twin in the untouched parse,
// and with its token marks a reprinted call, list or dict keeps the comments of the stretch beside the
// new node, not beside a neighbour. (Inside an f-string before Python 3.12 there are no token marks.)
void take_marks(py::handle new_node, py::handle old_node, std::initializer_list<py::handle> marks) {
    for (py::handle mark : marks) {
        py::object value = qm::attr_or(old_node, mark, py::none());
        if (!value.is_none()) py::setattr(new_node, mark, value);
    }
}

py::object preserve_metadata(py::handle new_node, py::handle old_node) {
    py::object kept = qm::peer::helpers::preserve_metadata()("new_node"_a = new_node, "old_node"_a = old_node);
    take_marks(kept, old_node, {QM_NAME("end_lineno"), QM_NAME("end_col_offset")});
    return kept;
}

// `<receiver>.exists()` in place of `old_node`.
py::object exists_call(py::handle receiver, py::handle old_node) {
    return preserve_metadata(parse_expression(receiver_text(receiver) + ".exists()"), old_node);
}

// Inference of a unary operation whose operator was emptied: the value of its operand.
py::object infer_operand(py::handle node, py::object context, py::kwargs) {
    return qm::attr(qm::attr(node, QM_NAME("operand")), QM_NAME("infer"))(context);
}

// `not (qs.count() == 0)` is fixed by emptying the `not` so that the pair prints as `qs.exists()`.
// astroid has no inference for a unary operation without operator (a KeyError escapes from it), so
// the emptied node is taught to infer as its operand: fixes that run later on the same tree still
// infer through it.
void empty_negation(py::handle unaryop_node) {
    static PyObject *inference = py::cpp_function(&infer_operand, py::arg("node"), py::arg("context") = py::none())
                                     .release()
                                     .ptr();
    py::setattr(unaryop_node, QM_NAME("op"), py::str(""));
    py::setattr(unaryop_node, QM_NAME("_explicit_inference"), inference);
}

}  // namespace

bool is_negation(py::handle node) {
    if (!qm::is_instance(node, QM_NODE_CLASS("UnaryOp"))) return false;
    py::object op = qm::attr(node, QM_NAME("op"));
    return PyUnicode_Check(op.ptr()) && PyUnicode_CompareWithASCIIString(op.ptr(), "not") == 0;
}

// `len(qs)` standing as the test of an `if` or the operand of a `not`: there only the truth of the
// count is read, and a count read for its truth is what the count-instead-exists rule (C9002) reports.
namespace {
bool tested_for_truth(py::handle node) {
    py::object parent = qm::attr_or(node, QM_NAME("parent"), py::none());
    if (is_negation(parent)) return qm::attr(parent, QM_NAME("operand")).is(node);
    if (qm::is_instance(parent, QM_NODE_CLASS("If"))) return qm::attr(parent, QM_NAME("test")).is(node);
    return false;
}
}  // namespace

// len(qs) -> qs.count(); where only its truth is read (`if len(qs):`, `not len(qs)`), qs.exists(), the
// form neither rule reports: a `qs.count()` there would be the next lint's finding.
py::object transform_queryset_length(py::handle node) {
    py::object argument = py::list(qm::attr(node, QM_NAME("args")))[0];
    if (tested_for_truth(node)) return exists_call(argument, node);
    return preserve_metadata(parse_expression(receiver_text(argument) + ".count()"), node);
}

py::object transform_indirect_fk_lookup(py::handle node) {
    py::object related = qm::attr(node, QM_NAME("expr"));
    std::string attrname = py::str(qm::attr(related, QM_NAME("attrname")));
    py::object replacement = QM_NODE_CLASS("Attribute")("attrname"_a = attrname + "_id",
                                                     "lineno"_a = qm::attr(related, QM_NAME("lineno")),
                                                     "col_offset"_a = qm::attr(related, QM_NAME("col_offset")));
    take_marks(replacement, node,
               {QM_NAME("end_lineno"), QM_NAME("end_col_offset"), QM_NAME("first_token"), QM_NAME("last_token")});
    py::object owner = qm::attr(related, QM_NAME("expr"));
    py::setattr(replacement, QM_NAME("expr"), owner);
    // The new node stands where `node` stood: link it into the tree both ways, so that statement,
    // scope and root lookups from it or from the object before it still reach the module.
    py::setattr(replacement, QM_NAME("parent"), qm::attr_or(node, QM_NAME("parent"), py::none()));
    py::setattr(owner, QM_NAME("parent"), replacement);
    return replacement;
}

py::object transform_queryset_exists_compare(py::handle node) {
    py::object receiver = qm::attr(qm::attr(qm::attr(node, QM_NAME("left")), QM_NAME("func")), QM_NAME("expr"));
    std::string text = receiver_text(receiver) + ".exists()";
    if (found(is_compare_not_exists(qm::attr(node, QM_NAME("ops"))))) {
        py::object parent = qm::attr_or(node, QM_NAME("parent"), py::none());
        if (is_negation(parent))
            empty_negation(parent);  // not (qs.count() == 0): the two negations cancel
        else
            text = "not " + text;
    }
    return preserve_metadata(parse_expression(text), node);
}

py::object transform_queryset_exists_count_unaryop(py::handle unaryop_node) {
    if (!is_negation(unaryop_node)) return py::reinterpret_borrow<py::object>(unaryop_node);  // `-qs.count()` is a number
    py::object operand = qm::attr(unaryop_node, QM_NAME("operand"));
    py::object receiver = qm::attr(qm::attr(operand, QM_NAME("func")), QM_NAME("expr"));
    py::setattr(unaryop_node, QM_NAME("operand"), exists_call(receiver, operand));
    return py::reinterpret_borrow<py::object>(unaryop_node);
}

py::object transform_queryset_exists_count_if(py::handle if_node) {
    py::object test = qm::attr(if_node, QM_NAME("test"));
    py::object receiver = qm::attr(qm::attr(test, QM_NAME("func")), QM_NAME("expr"));
    py::setattr(if_node, QM_NAME("test"), exists_call(receiver, test));
    return py::reinterpret_borrow<py::object>(if_node);
}

py::object transform_queryset_exists_naked_unaryop(py::handle unaryop_node) {
    if (!is_negation(unaryop_node)) return py::reinterpret_borrow<py::object>(unaryop_node);  // `-qs.count()` is a number
    py::object operand = qm::attr(unaryop_node, QM_NAME("operand"));
    py::setattr(unaryop_node, QM_NAME("operand"), exists_call(operand, operand));
    return py::reinterpret_borrow<py::object>(unaryop_node);
}

py::object transform_queryset_exists_naked_if(py::handle if_node) {
    py::object test = qm::attr(if_node, QM_NAME("test"));
    py::setattr(if_node, QM_NAME("test"), exists_call(test, test));
    return py::reinterpret_borrow<py::object>(if_node);
}

void init_fixers(py::module_ &m) {
    m.def("transform_queryset_length", [](py::object node) { return transform_queryset_length(node); },
          py::arg("node"), "len(qs) -> qs.count(); as the test of an if or the operand of a not, qs.exists()");
    m.def("transform_indirect_fk_lookup", [](py::object node) { return transform_indirect_fk_lookup(node); },
          py::arg("node"), "a.b.pk, a.b.id -> a.b_id");
    m.def("transform_queryset_exists_compare",
          [](py::object node) { return transform_queryset_exists_compare(node); }, py::arg("node"),
          "qs.count() > 0 -> qs.exists(); qs.count() == 0 -> not qs.exists()");
    m.def("transform_queryset_exists_count_unaryop",
          [](py::object node) { return transform_queryset_exists_count_unaryop(node); }, py::arg("unaryop_node"),
          "not qs.count() -> not qs.exists()");
    m.def("transform_queryset_exists_count_if",
          [](py::object node) { return transform_queryset_exists_count_if(node); }, py::arg("if_node"),
          "if qs.count(): -> if qs.exists():");
    m.def("transform_queryset_exists_naked_unaryop",
          [](py::object node) { return transform_queryset_exists_naked_unaryop(node); }, py::arg("unaryop_node"),
          "not qs -> not qs.exists()");
    m.def("transform_queryset_exists_naked_if",
          [](py::object node) { return transform_queryset_exists_naked_if(node); }, py::arg("if_node"),
          "if qs: -> if qs.exists():");
}

}  // namespace retrieval
