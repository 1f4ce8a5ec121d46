/*
 * Checks the Python values that callers pass in and words the TypeErrors for those of the wrong
 * kind. The `is_` tests only answer yes or no, and `line_number` gives a null object for a value
 * that is no number. The `require_` functions raise instead, through `raise_wrong_kind`, which
 * quotes the value's type and a shortened repr.
 */
#include "qm/typed.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"

namespace qm {

namespace {

// An error message quotes at most this much of a value: a whole source text would bury the message.
constexpr Py_ssize_t SHOWN_LENGTH = 80;

// A str or bytes is itself iterable, so without this test `require_texts` would take one path for
// a collection of its characters.
bool is_one_path(py::handle value) {
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || is_instance(value, QM_IMPORT("os", "PathLike"));
}

}  // namespace

std::string type_name(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

std::string shown(py::handle value) {
    py::str text = py::repr(value);
    if (py::len(text) <= SHOWN_LENGTH) return text;
    // The dots count towards the limit: a repr of 81 characters becomes its first 77 plus three
    // dots, 80 in all.
    return py::str(text[py::slice(0, SHOWN_LENGTH - 3, 1)]).cast<std::string>() + "...";
}

bool is_mapping(py::handle value) { return is_instance(value, QM_IMPORT("collections.abc", "Mapping")); }

// An empty list or tuple passes; a set does not, though `require_texts` takes one.
bool is_list_of_texts(py::handle value) {
    if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) return false;
    for (py::handle item : value)
        if (!PyUnicode_Check(item.ptr())) return false;
    return true;
}

bool is_text_path(py::handle value) {
    if (PyUnicode_Check(value.ptr())) return true;
    if (!is_instance(value, QM_IMPORT("os", "PathLike"))) return false;
    // A PathLike may give bytes, which only calling it reveals; the result is a new reference,
    // released below.
    PyObject *text = PyOS_FSPath(value.ptr());
    if (!text) throw py::error_already_set();
    bool is_text = PyUnicode_Check(text);
    Py_DECREF(text);
    return is_text;
}

py::object line_number(py::handle value) {
    if (PyBool_Check(value.ptr())) return py::object();
    if (PyLong_Check(value.ptr())) return py::reinterpret_borrow<py::object>(value);
    if (!PyUnicode_Check(value.ptr())) return py::object();
    PyObject *number = PyLong_FromUnicodeObject(value.ptr(), 10);
    if (!number) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
        // The pending ValueError must go before a normal return: "12" gives 12, "abc" a null
        // object.
        PyErr_Clear();
        return py::object();
    }
    return py::reinterpret_steal<py::object>(number);
}

void raise_wrong_kind(const std::string &argument, const std::string &expected, py::handle value) {
    raise(PyExc_TypeError, argument + " must be " + expected + ", not " + type_name(value) + " " + shown(value));
}

py::list require_texts(py::handle value, const std::string &argument, const std::string &what) {
    std::string expected = "a collection of " + what + " (a list or set)";
    if (is_one_path(value) || !is_instance(value, QM_IMPORT("collections.abc", "Iterable")))
        raise_wrong_kind(argument, expected, value);
    // Copying into a new list lets a one-shot iterator be read again by the caller; order and
    // duplicates stay.
    py::list texts;
    for (py::handle item : value) {
        if (!PyUnicode_Check(item.ptr())) raise_wrong_kind(argument, expected + " of str", item);
        texts.append(item);
    }
    return texts;
}

void require_snippet_arguments(py::handle code, py::handle filepath, py::handle settings_modpath) {
    if (!PyUnicode_Check(code.ptr())) raise_wrong_kind("code", "the source text (a str)", code);
    if (!is_text_path(filepath)) raise_wrong_kind("filepath", "a path (str or os.PathLike)", filepath);
    if (!settings_modpath.is_none() && !PyUnicode_Check(settings_modpath.ptr()))
        raise_wrong_kind("settings_modpath", "a module name (a str) or None", settings_modpath);
}

}  // namespace qm
