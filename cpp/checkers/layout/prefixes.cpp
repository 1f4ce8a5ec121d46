// C3003: many model classes of one module sharing a name prefix.
//
// Every model name contributes its prefixes of lengths min_length - 1 up to its length - 2 (so
// neither the whole name nor the name less its last character is ever counted); the longest prefix
// shared by at least max-common-model-prefix names is the finding.
#include <algorithm>

#include "layout.hpp"

namespace layout {
namespace {

// counter[key] += amount on a Counter (a dict subclass that keeps first-insertion order).
void add_count(py::handle counter, py::handle key, long long amount) {
    PyObject *current = PyDict_GetItemWithError(counter.ptr(), key.ptr());
    if (!current && PyErr_Occurred()) throw py::error_already_set();
    py::object total = py::int_(amount);
    if (current) total = py::reinterpret_borrow<py::object>(current) + total;
    if (PyDict_SetItem(counter.ptr(), key.ptr(), total.ptr()) < 0) throw py::error_already_set();
}

// text[:end], with Python's meaning of a negative end.
py::object head(py::handle text, long long end) {
    PyObject *r = PySequence_GetSlice(text.ptr(), 0, static_cast<Py_ssize_t>(end));
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

void count_prefixes(py::handle counter, py::handle text, long long min_length) {
    Py_ssize_t size = PyObject_Length(text.ptr());
    if (size < 0) throw py::error_already_set();
    const long long length = size;
    long long i = min_length;
    // Far below zero every prefix is empty: count that run at once instead of one step per value
    // (a large negative option would otherwise mean billions of steps), keeping the key order.
    const long long last_empty = std::min(1 - length, length - 1);
    if (i <= last_empty) {
        add_count(counter, head(text, 0), last_empty - i + 1);
        i = last_empty + 1;
    }
    for (; i < length; ++i) add_count(counter, head(text, i - 1), 1);
}

// An integer argument as a C++ integer; Python's TypeError or OverflowError otherwise.
long long as_integer(py::handle value) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    long long result = PyLong_AsLongLong(index.ptr());
    if (result == -1 && PyErr_Occurred()) throw py::error_already_set();
    return result;
}

py::object get_longest_common_prefix(py::object values, py::object min_length) {
    long long minimum = as_integer(min_length);
    py::object counter = py::reinterpret_borrow<py::object>(QM_IMPORT("collections", "Counter"))();
    for (py::handle text : values) count_prefixes(counter, text, minimum);
    return counter;
}

bool is_generic_word(py::handle prefix) {
    py::object lower = qm::attr(prefix, QM_NAME("lower"))();
    return PyUnicode_Check(lower.ptr()) && (PyUnicode_CompareWithASCIIString(lower.ptr(), "abstract") == 0 ||
                                            PyUnicode_CompareWithASCIIString(lower.ptr(), "base") == 0);
}

}  // namespace

py::object widest_shared_prefix(py::handle counter, py::handle max_common) {
    py::object best = py::none();
    Py_ssize_t best_length = -1;
    PyObject *key = nullptr;
    PyObject *count = nullptr;
    Py_ssize_t position = 0;
    if (!PyDict_Check(counter.ptr())) qm::raise(PyExc_TypeError, "the prefix counter is not a mapping");
    // Keys in first-counted order; a strictly longer key replaces the best, so ties keep the first.
    // The dict is only read while it is walked.
    py::list keys;
    py::list counts;
    while (PyDict_Next(counter.ptr(), &position, &key, &count)) {
        keys.append(py::handle(key));
        counts.append(py::handle(count));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        py::object prefix = keys[i];
        if (less_than(counts[i], max_common) || is_generic_word(prefix)) continue;
        Py_ssize_t length = PyObject_Length(prefix.ptr());
        if (length < 0) throw py::error_already_set();
        if (length > best_length) {
            best = prefix;
            best_length = length;
        }
    }
    return best;
}

void init_prefixes(py::module_ &m) {
    qm::def(m, "get_longest_common_prefix", &get_longest_common_prefix, py::arg("values"), py::arg("min_length"),
            "Count, for each prefix of the given names, how many names have it (a Counter in first-counted "
            "order).");
}

}  // namespace layout
