// Printing an edited astroid tree back as source, keeping what the tree itself does not hold: the
// comment that trails a statement on its first line, and the blank and comment lines that the parser
// stood in for with placeholder calls (`extra_line_map`).
//
// Every rendering method of the base printer ("visit_<kind>") is looked up through
// `__getattribute__`, which wraps it so that the comment directly after the rendered node is
// appended. Children are rendered inside their parent's method, so the innermost node that ends just
// before a comment takes it; the token is then marked `consumed` and never printed again.
#include "suggest.hpp"

namespace suggest {
namespace {
using namespace pybind11::literals;

// astroid keeps the printer in `astroid.as_string` in older releases, in `astroid.nodes.as_string` in
// newer ones.
py::object printer_base() {
    try {
        return py::module_::import("astroid.as_string").attr("AsStringVisitor");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_AttributeError) && !e.matches(PyExc_ModuleNotFoundError)) throw;
    }
    return py::module_::import("astroid.nodes.as_string").attr("AsStringVisitor");
}

Py_ssize_t line_of(py::handle position) { return py::cast<Py_ssize_t>(position[py::int_(0)]); }

bool is_placeholder_line(py::handle self, py::handle node) {
    py::object extra_line_map = qm::attr(qm::attr(self, QM_NAME("atok")), QM_NAME("extra_line_map"));
    return extra_line_map.contains(qm::attr(node, QM_NAME("lineno")));
}

// The comment token that trails `node` on the first line of its statement, not printed before;
// none otherwise.
py::object trailing_comment(py::handle atok, py::handle node) {
    py::object last_token = qm::attr(node, QM_NAME("last_token"));
    py::object next_token = qm::attr(atok, QM_NAME("next_token"))(last_token, "include_extra"_a = true);
    py::object kind = QM_IMPORT("token", "tok_name")[qm::attr(next_token, QM_NAME("type"))];
    if (!kind.equal(py::str("COMMENT"))) return py::none();
    Py_ssize_t comment_line = line_of(qm::attr(next_token, QM_NAME("start")));
    if (comment_line != line_of(qm::attr(last_token, QM_NAME("end")))) return py::none();
    if (qm::has_attr(next_token, QM_NAME("consumed"))) return py::none();
    py::object statement = qm::attr(node, QM_NAME("statement"))();
    if (comment_line != line_of(qm::attr(qm::attr(statement, QM_NAME("first_token")), QM_NAME("start"))))
        return py::none();
    return next_token;
}

py::object handle_comment_suffix(py::object func, py::object self, py::object node) {
    py::object code = func(node);
    if (is_placeholder_line(self, node)) return code;
    if (!qm::has_attr(node, QM_NAME("last_token"))) return code;
    if (!qm::is_instance(node, QM_IMPORT("astroid.nodes", "Module"))) {
        py::object comment = trailing_comment(qm::attr(self, QM_NAME("atok")), node);
        if (!comment.is_none()) {
            py::setattr(comment, QM_NAME("consumed"), py::bool_(true));
            code = code + py::str("  ") + qm::attr(comment, QM_NAME("string"));
        }
    }
    return code.attr("strip")();
}

py::object with_comment_decorator(py::object self, py::object func) {
    py::cpp_function suffix(
        [func](py::object self, py::object node) { return handle_comment_suffix(func, self, node); },
        py::name("handle_comment_suffix"), py::arg("self"), py::arg("node"));
    return QM_IMPORT("functools", "partial")(suffix, self);
}

py::object init_printer_class(py::module_ &m) {
    py::object base = printer_base();
    py::dict ns;
    ns["__doc__"] = "Visitor to render an Astroid node as a valid python code string";
    ns["__init__"] = qm::init(
        [base](py::object self, py::object atok, py::args args, py::kwargs kwargs) {
            py::setattr(self, QM_NAME("atok"), atok);
            base.attr("__init__")(self, *args, **kwargs);
        },
        py::arg("self"), py::arg("atok"));
    ns["__getattribute__"] = qm::method(
        "__getattribute__",
        [](py::object self, py::str name) -> py::object {
            PyObject *found = PyObject_GenericGetAttr(self.ptr(), name.ptr());
            if (!found) throw py::error_already_set();
            auto value = py::reinterpret_steal<py::object>(found);
            if (!py::cast<bool>(name.attr("startswith")("visit_"))) return value;
            return qm::attr(self, QM_NAME("with_comment_decorator"))(value);
        },
        py::arg("self"), py::arg("name"));
    ns["visit_call"] = qm::method(
        "visit_call",
        [base](py::object self, py::object node) -> py::object {
            py::object extra_line_map = qm::attr(qm::attr(self, QM_NAME("atok")), QM_NAME("extra_line_map"));
            py::object lineno = qm::attr(node, QM_NAME("lineno"));
            if (extra_line_map.contains(lineno)) return extra_line_map[lineno];
            return base.attr("visit_call")(self, node);
        },
        py::arg("self"), py::arg("node"));
    ns["with_comment_decorator"] =
        qm::method("with_comment_decorator", &with_comment_decorator, py::arg("self"), py::arg("func"));
    return qm::make_class(m, "CommentAwareAsStringVisitor", py::make_tuple(base), ns);
}

}  // namespace

void init_printer(py::module_ &m) {
    py::object printer = init_printer_class(m);
    qm::def(
        m, "node_as_string",
        [printer](py::object atok, py::object node) -> py::object {
            py::object visitor = printer("indent"_a = "    ", "atok"_a = atok);
            py::object text = visitor(node);
            return text.attr("rstrip")().attr("lstrip")("\n");
        },
        py::arg("atok"), py::arg("node"));
}

}  // namespace suggest
