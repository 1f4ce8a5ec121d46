// The parts of a requirements file that can hold a Django requirement. dparse reads a requirement with the
// requirement grammar, and walks the rest of the file again for every continued line (a backslash joins
// a line to the next): a requirements file of 100,000 lines cost minutes, nearly all of it on
// requirements of other packages. Only the stretches that may name Django are handed to it.
#include "dependencies.hpp"

#include <cctype>
#include <utility>

namespace dependencies {
namespace {

// The most lines one requirement may be continued over and still be read. dparse reads such a
// requirement again from each of its lines, so its cost grows with the square of its length; a Django
// requirement with its hashes takes a few lines.
constexpr Py_ssize_t MOST_CONTINUED_LINES = 1000;

// The most stretches that may name Django read from one file. Each is parsed with the requirement grammar
// and a Django requirement tried against every supported release; a project names Django in a few.
constexpr Py_ssize_t MOST_STRETCHES = 1000;

// Whether `line`, read on from `matched` letters of "django" matched at the end of the lines before it,
// holds the name as the requirement text dparse builds reads it: blanks and backslashes left out
// (dparse joins continued lines without them), in any case. `matched` is updated for the next line.
bool line_completes_django(py::handle line, size_t &matched) {
    static const char NAME[] = "django";
    PyObject *text = line.ptr();
    Py_ssize_t size = PyUnicode_GetLength(text);
    int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    bool found = false;
    for (Py_ssize_t i = 0; i < size; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c == '\\' || Py_UNICODE_ISSPACE(c)) continue;
        char lower = c < 128 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '\0';
        // The name's first letter comes in it once, so a letter that breaks a match can only start one.
        matched = lower == NAME[matched] ? matched + 1 : lower == NAME[0] ? 1 : 0;
        if (matched == sizeof(NAME) - 1) {
            found = true;
            matched = 0;
        }
    }
    return found;
}

bool holds_backslash(py::handle line) {
    Py_ssize_t at = PyUnicode_FindChar(line.ptr(), '\\', 0, PyUnicode_GetLength(line.ptr()), 1);
    if (at == -2) throw py::error_already_set();
    return at >= 0;
}

}  // namespace

DjangoStretches::DjangoStretches(py::str content, py::object path)
    : lines_(content.attr("splitlines")()), path_(std::move(path)), count_(static_cast<Py_ssize_t>(lines_.size())) {}

py::object DjangoStretches::next() {
    while (!full_ && at_ < count_) {
        Py_ssize_t start = at_, end = at_;
        size_t matched = 0;
        bool names_django = false;
        while (end < count_) {
            py::handle line = PyList_GET_ITEM(lines_.ptr(), end++);
            if (line_completes_django(line, matched)) names_django = true;
            if (!holds_backslash(line)) break;
        }
        at_ = end;
        if (!names_django) continue;
        if (end - start > MOST_CONTINUED_LINES) {
            qm::warn_once_per_call(qm::peer::dependencies::logger(),
                                   py::str("Django version resolution passes over lines %d to %d of %s: a requirement "
                                           "continued over more than %d lines is not read."),
                                   py::make_tuple(start + 1, end, py::str(path_), MOST_CONTINUED_LINES));
            continue;
        }
        if (kept_ == MOST_STRETCHES) {
            qm::warn_once_per_call(qm::peer::dependencies::logger(),
                                   py::str("Django version resolution passes over %s from line %d on: only the first "
                                           "%d requirements that may name Django are read."),
                                   py::make_tuple(py::str(path_), start + 1, MOST_STRETCHES));
            full_ = true;
            break;
        }
        ++kept_;
        return py::str("\n").attr("join")(lines_[py::slice(start, end, 1)]);
    }
    return py::object();
}

}  // namespace dependencies
