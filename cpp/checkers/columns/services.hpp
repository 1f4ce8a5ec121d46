// What the model field rules use of the helpers module, the lint engine and Python itself.
#pragma once
#include "qm/qm.hpp"

namespace columns {
namespace py = pybind11;

using qm::truthy;

// Python's `a == b`, as a truth value.
inline bool equals(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Python's `a == b`, the result object itself.
inline py::object compare_equal(py::handle a, py::handle b) {
    PyObject *r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

using qm::contains;

// mapping.get(key): None when the key is absent.
inline py::object get_item(py::handle mapping, const char *key) {
    PyObject *r = PyDict_Check(mapping.ptr()) ? PyDict_GetItemString(mapping.ptr(), key) : nullptr;
    if (r) return py::reinterpret_borrow<py::object>(r);
    if (PyDict_Check(mapping.ptr())) return py::none();
    return mapping.attr("get")(key);
}

using qm::or_else;

// The node stands in a class body: its nearest scope, past comprehensions, is a class (not a
// function, a lambda or the module).
inline bool in_class_body(py::handle node) {
    py::object scope = qm::attr(node, QM_NAME("scope"))();
    while (qm::is_instance(scope, QM_IMPORT("astroid.nodes", "ComprehensionScope")))
        scope = qm::attr(qm::attr(scope, QM_NAME("parent")), QM_NAME("scope"))();
    return qm::is_instance(scope, QM_NODE_CLASS("ClassDef"));
}

// What inference and the helpers tell about one call node, each asked at most once: the checker
// hooks share one of these between the detectors of a call and the keyword hooks of its arguments.
class FieldCall {
  public:
    explicit FieldCall(py::object node) : node_(std::move(node)) {}

    const py::object &node() const { return node_; }

    // helpers.is_model_field(node): the call declares a Django model field. Only a call in a class body
    // declares one: a call in a function body (a test, a factory, a method) builds a field at run time,
    // and one at module level belongs to no model, so neither is inferred.
    bool is_model_field() {
        if (model_field_ < 0)
            model_field_ = in_class_body(node_) && truthy(qm::peer::helpers::is_model_field()(node_)) ? 1 : 0;
        return model_field_ == 1;
    }

    // pylint's safe_infer(node): the single value inferred for the call, or None.
    const py::object &inferred() {
        if (!inferred_) inferred_ = qm::safe_infer(node_);
        return inferred_;
    }

    // The unqualified class name of the inferred field, None when there is none.
    py::object class_name() {
        const py::object &value = inferred();
        if (!truthy(value)) return py::none();
        return qm::attr_or(value, QM_NAME("name"), py::none());
    }

    // Keyword name -> plain value of the explicit arguments.
    const py::object &explicit_kwargs() {
        if (!explicit_) explicit_ = qm::peer::helpers::get_node_explicit_arguments()(node_);
        return explicit_;
    }

    // Parameter name -> plain default value, from the field class's constructors.
    const py::object &default_kwargs() {
        if (!defaults_) defaults_ = qm::peer::helpers::get_node_default_arguments()(node_);
        return defaults_;
    }

    // The class defaults overlaid by the explicit arguments, a new mapping.
    const py::object &options() {
        if (!options_) {
            py::dict merged;
            for (const py::object *layer : {&default_kwargs(), &explicit_kwargs()})
                if (PyDict_Update(merged.ptr(), layer->ptr()) < 0) throw py::error_already_set();
            options_ = merged;
        }
        return options_;
    }

    // What the constructors along the field class's hierarchy do with their own `**kwargs`: keyword
    // name -> the values they put there or read it with (setdefault, item assignment, update, get,
    // pop), a handling whose value is unknown (a `del`, an `in` test, a value that does not reduce)
    // standing as its syntax-tree node. `handles_every_kwarg` is true when some handling may concern
    // any keyword (a key that is no literal, an update from a mapping that is no literal).
    py::dict handled_kwargs() {
        if (!handled_) scan_handled_kwargs();
        return py::reinterpret_borrow<py::dict>(handled_);
    }
    bool handles_every_kwarg() {
        if (!handled_) scan_handled_kwargs();
        return every_kwarg_;
    }

    // helpers.get_member_name(node): the name the declaration is assigned to, or None.
    const py::object &member_name() {
        if (!member_name_) member_name_ = qm::peer::helpers::get_member_name()(node_);
        return member_name_;
    }

    // The name the records give the declared field: its member name, or for a field passed as the base
    // field of another (`tags = ArrayField(models.TextField(...))`), that field's name followed by
    // ".base_field", as Django names it there (`tags.base_field`). None when the member name is.
    const py::object &field_name() {
        if (!field_name_) field_name_ = name_as_declared();
        return field_name_;
    }

    // The field is the base field of another (see field_name): a part of that field, not a field of
    // the model of its own.
    bool is_base_field() { return static_cast<bool>(outer_field()); }

  private:
    void scan_handled_kwargs();     // detectors.cpp
    py::object name_as_declared();  // detectors.cpp
    py::object find_outer_field();  // detectors.cpp

    // The field call this one is the base field of, or null.
    const py::object &outer_field() {
        if (outer_field_ < 0) {
            outer_ = find_outer_field();
            outer_field_ = outer_ ? 1 : 0;
        }
        return outer_;
    }

    py::object node_;
    int model_field_ = -1;
    py::object inferred_, explicit_, defaults_, options_, member_name_, field_name_, outer_;
    int outer_field_ = -1;
    py::object handled_;
    bool every_kwarg_ = false;
};

}  // namespace columns
