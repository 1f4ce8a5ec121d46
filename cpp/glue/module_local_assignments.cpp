#include "qm/module_local_assignments.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"

namespace qm {
namespace {

py::handle builder_class() { return QM_IMPORT("astroid.builder", "AstroidBuilder"); }

bool is_exactly(py::handle value, py::handle cls) { return Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject *>(cls.ptr()); }

// The table astroid keeps `<value>.<name> = ...` in for a value the target of an assignment infers
// to, with the object that owns it; null where astroid keeps none: an instance of a class keeps it
// on its class (unless the class's slots or `object` refuse the name), a function on itself, a class
// or module in its locals; other instances (constants, containers) and proxies keep nothing.
py::object assignment_table(py::handle value, py::handle name, py::object &owner) {
    if (is_exactly(value, QM_IMPORT("astroid.bases", "Instance")) ||
        is_exactly(value, QM_IMPORT("astroid.objects", "ExceptionInstance"))) {
        owner = attr(value, QM_NAME("_proxied"));
        if (!truthy(QM_IMPORT("astroid.builder", "_can_assign_attr")(owner, name))) return py::object();
        return attr(owner, QM_NAME("instance_attrs"));
    }
    if (is_instance(value, QM_IMPORT("astroid.bases", "Proxy")) ||
        is_instance(value, QM_IMPORT("astroid.util", "UninferableBase")))
        return py::object();
    owner = py::reinterpret_borrow<py::object>(value);
    if (truthy(attr(value, QM_NAME("is_function")))) return attr(value, QM_NAME("instance_attrs"));
    return attr(value, QM_NAME("locals"));
}

py::object frame_name(py::handle node) {
    py::object frame = attr(node, QM_NAME("frame"))(py::arg("future") = true);
    return attr_or(frame, QM_NAME("name"), py::none());
}

// The assignment goes after those already recorded for the name, or first when it is made in an
// __init__ and the first one recorded is not: the order astroid itself keeps.
void record(py::handle table, py::handle name, py::handle node) {
    py::object values = table.attr("setdefault")(name, py::list());
    if (contains(values, node)) return;
    bool in_init = text_equals(frame_name(node), "__init__");
    if (in_init && truthy(values) && !text_equals(frame_name(py::object(values[py::int_(0)])), "__init__"))
        values.attr("insert")(0, node);
    else
        values.attr("append")(node);
}

// The builder's step for one attribute assignment of the module being built, kept to that module.
void record_module_local_assignment(py::object /*builder*/, py::object node) {
    py::object module = attr(node, QM_NAME("root"))();
    py::object name = attr(node, QM_NAME("attrname"));
    try {
        for (py::handle value : attr(attr(node, QM_NAME("expr")), QM_NAME("infer"))()) {
            py::object owner;
            py::object table;
            try {
                table = assignment_table(value, name, owner);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_AttributeError)) throw;
                continue;  // a value of a shape that keeps no attributes
            }
            if (!table || attr(owner, QM_NAME("root"))().ptr() != module.ptr()) continue;
            record(table, name, node);
        }
    } catch (py::error_already_set &e) {
        if (!e.matches(QM_IMPORT("astroid.exceptions", "InferenceError"))) throw;
    }
}

// The replacement, made once per extension module and kept for the process.
py::handle replacement() {
    static PyObject *method = [] {
        py::cpp_function step(&record_module_local_assignment, py::arg("self"), py::arg("node"));
        PyObject *bound = PyInstanceMethod_New(step.ptr());
        if (!bound) throw py::error_already_set();
        return bound;
    }();
    return method;
}

}  // namespace

ModuleLocalAssignments::ModuleLocalAssignments() {
    py::object own = attr(builder_class(), QM_NAME("__dict__"));
    if (!own.contains("delayed_assattr")) return;  // a library of another shape: left as it is
    py::object original = own["delayed_assattr"];
    undone_.emplace(builder_class(), QM_NAME("delayed_assattr"));
    if (PyObject_SetAttr(builder_class().ptr(), QM_NAME("delayed_assattr").ptr(), replacement().ptr()) < 0)
        throw py::error_already_set();
    replaced_ = original.release().ptr();
}

ModuleLocalAssignments::~ModuleLocalAssignments() {
    if (!replaced_) return;
    put_back_attribute(builder_class(), QM_NAME("delayed_assattr"), replaced_);
    Py_DECREF(replaced_);
}

}  // namespace qm
