// Node values: syntax-tree nodes turned into plain values (literals, displays, and what names,
// attribute accesses and operations are bound or infer to), and the options a field call carries.
#include "helpers.hpp"

namespace helpers {
namespace {

bool is_a(py::handle node, py::handle cls) { return qm::is_instance(node, cls); }

py::object astroid_node_to_value(py::object node);

// A dictionary key must be hashable; a converted tuple key is a list, so it goes back to a tuple
// (at every depth) to be stored.
py::object hashable_key(py::object key) {
    if (!PyList_CheckExact(key.ptr())) return key;
    py::list items;
    for (py::handle item : key) items.append(hashable_key(py::reinterpret_borrow<py::object>(item)));
    return py::tuple(items);
}

// The conversion recurses through inferred values and container elements. The interpreter's
// recursion limit applies to it as to Python code: a cycle ends in RecursionError, not in an
// overflow of the C++ stack.
py::object convert(py::object node);

py::object astroid_node_to_value(py::object node) {
    if (Py_EnterRecursiveCall(" while converting a syntax-tree node to a value")) throw py::error_already_set();
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    return convert(std::move(node));
}

py::object convert(py::object node) {
    if (is_a(node, QM_IMPORT("astroid.nodes", "BinOp")) || is_a(node, QM_IMPORT("astroid.nodes", "Attribute")) ||
        is_a(node, QM_IMPORT("astroid.nodes", "AssignName"))) {
        py::object value = safe_infer(node);
        if (PyObject_IsTrue(value.ptr()) == 1) return astroid_node_to_value(value);
        if (PyErr_Occurred()) throw py::error_already_set();
        return node;
    }
    if (is_a(node, QM_IMPORT("astroid.nodes", "Name"))) {
        py::tuple found = qm::attr(node, QM_NAME("lookup"))(qm::attr(node, QM_NAME("name")));
        py::object bindings = found[1];
        if (py::len(bindings) > 0) return astroid_node_to_value(bindings[py::int_(0)]);
        return node;
    }
    if (is_a(node, QM_IMPORT("astroid.nodes", "Const"))) return qm::attr(node, QM_NAME("value"));
    if (is_a(node, QM_IMPORT("astroid.nodes", "List")) || is_a(node, QM_IMPORT("astroid.nodes", "Tuple"))) {
        py::list values;
        for (py::handle child : qm::attr(node, QM_NAME("get_children"))())
            values.append(astroid_node_to_value(py::reinterpret_borrow<py::object>(child)));
        return values;
    }
    if (is_a(node, QM_IMPORT("astroid.nodes", "Dict"))) {
        py::dict values;
        for (py::handle item : qm::attr(node, QM_NAME("items"))) {
            py::object key = astroid_node_to_value(item[py::int_(0)]);
            py::object value = astroid_node_to_value(item[py::int_(1)]);
            values[hashable_key(key)] = value;
        }
        return values;
    }
    return node;
}

// The keywords written in a call, each converted from its first inferred value; a keyword whose
// value does not infer is left out.
py::dict get_node_explicit_arguments(py::object node) {
    py::dict arguments;
    py::object keywords = qm::attr(node, QM_NAME("keywords"));
    if (keywords.is_none()) return arguments;
    for (py::handle keyword : keywords) {
        py::object first;
        try {
            py::object values = qm::attr(qm::attr(keyword, QM_NAME("value")), QM_NAME("infer"))();
            PyObject *item = PyIter_Next(values.ptr());
            if (!item) {
                if (PyErr_Occurred()) throw py::error_already_set();
                continue;  // nothing inferred at all: as good as an inference error
            }
            first = py::reinterpret_steal<py::object>(item);
        } catch (py::error_already_set &e) {
            if (e.matches(QM_IMPORT("astroid.exceptions", "InferenceError"))) continue;
            throw;
        }
        arguments[qm::attr(keyword, QM_NAME("arg"))] = astroid_node_to_value(first);
    }
    return arguments;
}

// The defaults that the constructors of the called class and its ancestors declare; the most
// derived class's default wins.
py::dict get_node_default_arguments(py::object node) {
    py::dict defaults;
    py::object value = safe_infer(node);
    if (PyObject_IsTrue(value.ptr()) != 1) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return defaults;
    }
    // A value that is neither a class nor an instance (a function, a module) has no constructors.
    if (!qm::has_attr(value, QM_NAME("mro"))) return defaults;
    py::str init_name("__init__");
    for (py::handle cls : qm::class_mro(value)) {
        if (!qm::contains(cls, init_name)) continue;
        py::object init = cls[init_name];
        // `__init__ = other_function` binds no parameters node of its own: nothing to read.
        py::object args = qm::attr_or(init, QM_NAME("args"), py::none());
        if (args.is_none() || !qm::is_instance(args, QM_IMPORT("astroid.nodes", "Arguments"))) continue;
        py::object default_nodes = qm::attr(args, QM_NAME("defaults"));
        if (default_nodes.is_none()) continue;
        py::list parameters = qm::attr(args, QM_NAME("arguments"));
        size_t count = py::len(default_nodes);
        if (count == 0 || count > parameters.size()) continue;
        size_t first = parameters.size() - count;
        for (size_t i = 0; i < count; ++i) {
            py::object default_node = default_nodes[py::int_(i)];
            py::object marker = qm::attr_or(default_node, QM_NAME("name"), py::none());
            if (py::isinstance<py::str>(marker) && marker.cast<std::string>() == "NOT_PROVIDED") continue;
            py::object converted = astroid_node_to_value(default_node);
            py::object name = qm::attr(parameters[first + i], QM_NAME("name"));
            if (!defaults.contains(name)) defaults[name] = converted;
        }
    }
    return defaults;
}

py::object get_astroid_node_constant_values(py::module_ module, py::object node, py::object key) {
    py::object binding;
    try {
        binding = node[key];
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyError)) return py::none();
        throw;
    }
    if (qm::is_instance(binding, QM_IMPORT("astroid.nodes", "ImportFrom"))) return py::none();
    py::object value = safe_infer(binding);
    if (PyObject_IsTrue(value.ptr()) == 1) return astroid_node_to_value(value);
    if (PyErr_Occurred()) throw py::error_already_set();
    qm::raise(qm::attr(module, QM_NAME("NodeValueUndefinable")));
}

}  // namespace

void init_values(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "The value bound to a name cannot be inferred.";
    qm::make_class(m, "NodeValueUndefinable", py::make_tuple(py::reinterpret_borrow<py::object>(PyExc_TypeError)),
                   ns);
    qm::def(m, "astroid_node_to_value", &astroid_node_to_value, py::arg("node"));
    qm::def(m, "get_node_explicit_arguments", &get_node_explicit_arguments, py::arg("node"));
    qm::def(m, "get_node_default_arguments", &get_node_default_arguments, py::arg("node"));
    qm::def(
        m, "get_astroid_node_constant_values",
        [m](py::object node, py::object key) { return get_astroid_node_constant_values(m, node, key); },
        py::arg("node"), py::arg("key"));
}

}  // namespace helpers
