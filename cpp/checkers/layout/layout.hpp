// The parts of the layout rule module, each defining its names on the module.
#pragma once
#include <utility>
#include <vector>

#include "qm/qm.hpp"

namespace layout {
namespace py = pybind11;

using Hooks = std::vector<std::pair<const char *, py::object>>;

using qm::truthy;

// Python's `a < b`.
inline bool less_than(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

using qm::report;

// members.cpp: the order of a model's members.
void init_members(py::module_ &m);  // STANDARD_LAYOUT
// Position of a member name in STANDARD_LAYOUT, -1 when it is not a standard member.
int standard_position(py::handle name);
// What check_attribute_order can report on, read from the tree alone: a standard member right
// after a method. Asking this first spares the model test for every other member.
struct ModuleFacts;
bool could_break_standard_order(ModuleFacts &facts, py::handle member);
Hooks member_order_methods();  // check_attribute_order
// The field rule of visit_call, given the caches of the module being walked.
void check_field_below_meta(py::handle self, ModuleFacts &facts, py::handle call);
// node.previous_sibling() as astroid answers it, looked up in an index of the statement lists of the
// module being walked (see ModuleFacts::siblings).
py::object preceding_statement(ModuleFacts &facts, py::handle node);

// prefixes.cpp: shared model-name prefixes.
void init_prefixes(py::module_ &m);  // get_longest_common_prefix
// The longest prefix counted at least `max_common` times that is not a bare "abstract" or "base"
// (any case); the first counted wins ties. None when no prefix qualifies.
py::object widest_shared_prefix(py::handle counter, py::handle max_common);

// checker.cpp: Codes and the rule checker class.
void init_checker(py::module_ &m);

// What inference told about the nodes of the module being walked, so that each node is asked once:
// whether a class is a model, whether a call or statement declares a model field. The answers live
// in dicts on the checker, renewed by visit_module and dropped by leave_module; this is a view of
// them for one hook call.
struct ModuleFacts {
    explicit ModuleFacts(py::handle checker);  // checker.cpp

    py::dict models;
    py::dict fields;
    // parent node -> {child: the statement before it in the parent's list that holds it, or None}.
    // astroid finds a statement's list and position by scanning, so asking every member of a class
    // of N members costs O(N^2); each parent's lists are indexed once instead.
    py::dict siblings;

    bool is_model(py::handle node) { return cached(models, qm::peer::helpers::is_model(), node); }
    bool is_model_field(py::handle node) { return cached(fields, qm::peer::helpers::is_model_field(), node); }

private:
    static bool cached(py::dict &cache, py::handle predicate, py::handle node) {
        PyObject *found = PyDict_GetItemWithError(cache.ptr(), node.ptr());
        if (found) return found == Py_True;
        if (PyErr_Occurred()) throw py::error_already_set();
        bool answer = truthy(predicate(node));
        if (PyDict_SetItem(cache.ptr(), node.ptr(), answer ? Py_True : Py_False) < 0)
            throw py::error_already_set();
        return answer;
    }
};

}  // namespace layout
