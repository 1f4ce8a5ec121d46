// Rule-module support: the deferred message template, the subtree fix registry and small utilities.
#include "helpers.hpp"

namespace helpers {
namespace {
using namespace pybind11::literals;

// Default of the module setting ADVICE_BASE_URL: the advice site the links point at, ending in "/".
constexpr const char *DEFAULT_ADVICE_BASE_URL = "https://quillmend.dev/";

const char *CONTEXT_STRING_DOC =
    "Message template whose rendering is deferred.\n\n"
    "`template % args` gives back `args` itself: the lint engine then carries the arguments mapping of a\n"
    "message instead of a rendered text. The mapping is saved with the message and turned into text later,\n"
    "by the last worker, outside the analyser.";

py::object make_context_string(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = CONTEXT_STRING_DOC;
    // The result is the right operand itself, unformatted and unchecked, so placeholders that
    // don't fit their arguments raise nothing here.
    ns["__mod__"] = qm::method("__mod__", [](py::object, py::object kwargs) { return kwargs; }, py::arg("self"),
                               py::arg("kwargs"));
    return qm::make_class(m, "context_string", py::make_tuple(py::type::of(py::str())), ns);
}

py::object make_node_transform_visitor(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] =
        "Fix registry: (node class, fixer, detector) registrations whose visit() runs over any subtree, a single "
        "statement included, not only over a whole module.";
    // The base's generic walk takes nodes, lists, tuples, texts and false values alike.
    ns["visit"] = qm::method(
        "visit",
        [](py::object self, py::object node) -> py::object {
            // A transform that replaces the node passed in hands the replacement back only as this
            // return value; the node's parent is not updated, so the caller must use the result.
            return qm::attr(self, QM_NAME("_visit_generic"))(node);
        },
        py::arg("self"), py::arg("node"));
    return qm::make_class(m, "NodeTransformVisitor", py::make_tuple(QM_IMPORT("astroid.transforms", "TransformVisitor")),
                          ns);
}

// The base is read from the module at each call, so a changed setting applies to the next link. It
// must end in "/", because "advice/" is appended directly.
py::object get_hyperlink(py::module_ module, py::object message_id) {
    // An id that is not text is formatted first: 7 becomes "7", and the link ends in "advice/7".
    py::object id = py::isinstance<py::str>(message_id) ? message_id : QM_IMPORT("builtins", "format")(message_id, "");
    return qm::attr(module, QM_NAME("ADVICE_BASE_URL")) + py::str("advice/") + id;
}

py::object serializer(py::object obj) {
    // The fraction is cut off, not rounded: Decimal("2.9") becomes 2.
    if (qm::is_instance(obj, QM_IMPORT("decimal", "Decimal"))) return py::int_(obj);
    // A frozenset is no subclass of set, so it falls through to the TypeError.
    if (qm::is_instance(obj, reinterpret_cast<PyObject *>(&PySet_Type))) return py::list(obj);
    std::string type_name = py::str(py::type::handle_of(obj).attr("__name__"));
    qm::raise(PyExc_TypeError, "Object of type " + type_name + " is not JSON serializable");
}

py::object normalize_django_template(py::object template_content) {
    // Line breaks count as whitespace too, and a run at either end shrinks to one space instead of
    // vanishing.
    return QM_IMPORT("re", "sub")(R"(\s+)", " ", template_content);
}

py::object get_module_name(py::object module) {
    // Splitting text yields at least one part, even for "", so the last index is always valid.
    py::list parts = module.attr("split")(".");
    return parts[parts.size() - 1];
}

// Gives the one-based place of the first match as a percentage of the length: the third of four is
// 100 / 4 * 3 = 75.0.
py::object get_middleware_position(py::object middlewares, py::object middleware) {
    py::object index;
    try {
        index = middlewares.attr("index")(middleware);
    } catch (py::error_already_set &e) {
        // An empty list also ends here, before the division by its length.
        if (e.matches(PyExc_ValueError)) return py::none();
        throw;
    }
    py::object position = index + py::int_(1);
    py::object share = py::float_(100.0).attr("__truediv__")(py::len(middlewares));
    return share * position;
}

}  // namespace

void init_support(py::module_ &m) {
    make_context_string(m);
    make_node_transform_visitor(m);
    m.attr("ADVICE_BASE_URL") = DEFAULT_ADVICE_BASE_URL;
    // Capturing the module lets callers pass the message id alone.
    qm::def(
        m, "get_hyperlink", [m](py::object message_id) { return get_hyperlink(m, message_id); },
        py::arg("message_id"));
    qm::def(m, "serializer", &serializer, py::arg("obj"));
    qm::def(m, "normalize_django_template", &normalize_django_template, py::arg("template_content"));
    qm::def(m, "get_module_name", &get_module_name, py::arg("module"));
    qm::def(m, "get_middleware_position", &get_middleware_position, py::arg("middlewares"), py::arg("middleware"));
}

}  // namespace helpers
