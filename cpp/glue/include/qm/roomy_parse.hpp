// Parsing Python text without overflowing the calling thread's stack.
//
// Before Python 3.11 the interpreter's parser, and its conversion of the tree into `ast` objects,
// recurse on the C stack once per level of nesting of an expression and set themselves no limit: a
// sum of some hundred thousand terms (a generated file) overflows the stack of the thread that parses
// it, and the host process ends there, whatever catches exceptions around the call. Python 3.11 and
// later refuse such a text with an exception of their own.
//
// So on the earlier interpreters a text of more than a few thousand characters is parsed on a thread of
// the package's own whose stack has room for any nesting the text can hold (its size grows with the
// text's length), while the calling thread waits with the interpreter lock released. What the parse
// gives, tree or exception, comes back to the caller as if it had parsed the text itself; the tree's
// later readers (astroid's rebuilding, the package's walks) are bounded by the recursion limit or walk
// without recursion.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

// parse(*args, **kwargs) for a text of `length` characters, with room as above.
py::object parse_with_room(py::handle parse, py::tuple args, py::dict kwargs, Py_ssize_t length);

// ast.parse(text, **kwargs), with room as above.
py::object parse_python(py::handle text, py::dict kwargs = py::dict());

// While it lives (on the earlier interpreters), astroid's builder parses the texts of the trees it
// builds with room as above. Opened by the outermost scope of every call (SerialisedCall).
class RoomyTreeParses {
  public:
    RoomyTreeParses();
    ~RoomyTreeParses();
    RoomyTreeParses(const RoomyTreeParses &) = delete;
    RoomyTreeParses &operator=(const RoomyTreeParses &) = delete;

  private:
    std::optional<UndoneInForkedChild> undone_;
    PyObject *replaced_ = nullptr;  // astroid's own parsing step while replaced, else null
};

}  // namespace qm
