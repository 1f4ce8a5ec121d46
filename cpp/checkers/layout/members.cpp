// C3002: members of a model class out of place.
//
// Two rules share the message. The standard members (STANDARD_LAYOUT) must not directly follow a
// method that is not standard, nor a standard method that belongs after them; only the directly
// preceding statement is compared. And a field must not be declared below the class's Meta: the
// first field after any statement that declares no field is compared with where Meta is bound.
#include <array>

#include "layout.hpp"

namespace layout {
namespace {
using namespace pybind11::literals;

constexpr std::array<const char *, 4> STANDARD_LAYOUT = {"Meta", "__str__", "save", "get_absolute_url"};

// previous_sibling as NodeNG defines it (ask the parent) and as astroid's statements define it (the
// item before the statement in the parent's list that holds it).
PyObject *generic_previous_sibling() {
    static PyObject *method = py::object(QM_IMPORT("astroid.nodes.node_ng", "NodeNG").attr("previous_sibling")).release().ptr();
    return method;
}
PyObject *statement_previous_sibling() {
    static PyObject *method =
        py::object(QM_IMPORT("astroid.nodes._base_nodes", "Statement").attr("previous_sibling")).release().ptr();
    return method;
}

// child -> the item before it in the first of the parent's child fields that holds it (None for the
// first item, and for a child held in a field of its own), as child_sequence() and index() find it.
py::dict index_children(py::handle parent) {
    py::dict previous;
    auto add = [&](py::handle child, py::handle before) {
        int known = PyDict_Contains(previous.ptr(), child.ptr());
        if (known < 0) throw py::error_already_set();
        if (known == 0 && PyDict_SetItem(previous.ptr(), child.ptr(), before.ptr()) < 0) throw py::error_already_set();
    };
    for (py::handle field : qm::attr(parent, QM_NAME("_astroid_fields"))) {
        py::object value = py::getattr(parent, field);
        if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
            py::sequence items = py::reinterpret_borrow<py::sequence>(value);
            py::object before = py::none();
            for (py::handle item : items) {
                add(item, before);
                before = py::reinterpret_borrow<py::object>(item);
            }
        } else if (!value.is_none()) {
            add(value, py::none());
        }
    }
    return previous;
}

}  // namespace

py::object preceding_statement(ModuleFacts &facts, py::handle node) {
    py::object current = py::reinterpret_borrow<py::object>(node);
    py::object parent;
    for (;;) {
        py::object method = py::type::handle_of(current).attr(QM_NAME("previous_sibling"));
        parent = qm::attr(current, QM_NAME("parent"));
        if (method.ptr() == generic_previous_sibling() && !parent.is_none()) {
            current = parent;
            continue;
        }
        // Another definition, or no parent to ask: astroid answers (or fails) itself.
        if (method.ptr() != statement_previous_sibling() || parent.is_none())
            return qm::attr(current, QM_NAME("previous_sibling"))();
        break;
    }
    PyObject *children = PyDict_GetItemWithError(facts.siblings.ptr(), parent.ptr());
    if (!children) {
        if (PyErr_Occurred()) throw py::error_already_set();
        py::dict made = index_children(parent);
        if (PyDict_SetItem(facts.siblings.ptr(), parent.ptr(), made.ptr()) < 0) throw py::error_already_set();
        children = made.ptr();  // kept alive by facts.siblings
    }
    PyObject *previous = PyDict_GetItemWithError(children, current.ptr());
    if (!previous) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return qm::attr(current, QM_NAME("previous_sibling"))();
    }
    return py::reinterpret_borrow<py::object>(previous);
}

namespace {

bool is_function(py::handle node) { return qm::is_instance(node, QM_IMPORT("astroid.nodes", "FunctionDef")); }

void check_attribute_order(py::object self, py::object node) {
    py::object name = qm::attr(node, QM_NAME("name"));
    int index = standard_position(name);
    if (index < 0) return;
    ModuleFacts facts(self);
    py::object previous = preceding_statement(facts, node);
    // A preceding class (Meta), assignment or nothing at all is never out of order.
    if (!is_function(previous)) return;
    py::object previous_name = qm::attr(previous, QM_NAME("name"));
    int previous_index = standard_position(previous_name);
    if (previous_index < 0)
        report(self, "C3002", previous, py::dict("before"_a = name, "after"_a = previous_name));
    else if (index < previous_index)
        report(self, "C3002", node, py::dict("before"_a = name, "after"_a = previous_name));
}

// The first value the name Meta takes in the call's scope: the class's own Meta, else the binding
// of an enclosing scope. None when it has no value (astroid raises InferenceError when the name is
// not bound at all; the hook treats that as no finding).
py::object resolve_meta(py::handle call) {
    py::object scope = qm::attr(call, QM_NAME("scope"))();
    py::object values = qm::attr(scope, QM_NAME("ilookup"))(QM_NAME("Meta"));
    py::iterator it = py::iter(values);
    PyObject *first = PyIter_Next(it.ptr());
    if (!first) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(first);
}

}  // namespace

int standard_position(py::handle name) {
    if (!PyUnicode_Check(name.ptr())) return -1;
    for (std::size_t i = 0; i < STANDARD_LAYOUT.size(); ++i)
        if (PyUnicode_CompareWithASCIIString(name.ptr(), STANDARD_LAYOUT[i]) == 0) return static_cast<int>(i);
    return -1;
}

bool could_break_standard_order(ModuleFacts &facts, py::handle member) {
    if (standard_position(qm::attr(member, QM_NAME("name"))) < 0) return false;
    return is_function(preceding_statement(facts, member));
}

void check_field_below_meta(py::handle self, ModuleFacts &facts, py::handle call) {
    // Only a class can be a model: calls in methods, lambdas and at module level are out at once.
    py::object frame = qm::attr(call, QM_NAME("frame"))();
    if (!qm::is_instance(frame, QM_IMPORT("astroid.nodes", "ClassDef"))) return;
    py::object previous = preceding_statement(facts, call);
    if (previous.is_none()) return;
    if (!facts.is_model(frame) || !facts.is_model_field(call)) return;
    // Only the first field after a statement that declares no field is examined. The value of a
    // plain assignment is usually a call visited just before, whose answer is already known.
    if (qm::is_instance(previous, QM_IMPORT("astroid.nodes", "Assign"))) previous = qm::attr(previous, QM_NAME("value"));
    if (facts.is_model_field(previous)) return;

    py::object meta = resolve_meta(call);
    if (meta.is_none()) return;
    // The uninferable marker and nodes built without a position have no usable line.
    py::object meta_line = qm::attr_or(meta, QM_NAME("lineno"), py::none());
    if (!PyLong_Check(meta_line.ptr())) return;
    if (!less_than(meta_line, qm::attr(call, QM_NAME("lineno")))) return;
    report(self, "C3002", call,
           py::dict("before"_a = qm::peer::helpers::get_member_name()(call), "after"_a = "Meta"));
}

void init_members(py::module_ &m) {
    py::tuple layout(STANDARD_LAYOUT.size());
    for (std::size_t i = 0; i < STANDARD_LAYOUT.size(); ++i) layout[i] = py::str(STANDARD_LAYOUT[i]);
    m.attr("STANDARD_LAYOUT") = layout;
}

Hooks member_order_methods() {
    return {qm::hook("check_attribute_order", &check_attribute_order)};
}

}  // namespace layout
