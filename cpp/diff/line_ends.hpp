// The line ends of a file's text as read, for edits made on the same text with every line end "\n":
// what an edit leaves alone comes back with the ends it had, line by line, and new lines take the
// end of the line they are put on.
#pragma once
#include "qm/qm.hpp"

#include <string>
#include <vector>

namespace diff {

class LineEnds {
  public:
    explicit LineEnds(pybind11::str original);

    // The text with every line end ("\r\n", "\r" or "\n") made "\n", as the fixes read it.
    const pybind11::str &source() const { return source_; }
    // The stretch [start, end) of `source()` as the file has it.
    pybind11::str original_piece(Py_ssize_t start, Py_ssize_t end) const;
    // `text` (lines ended by "\n") put at offset `at` of `source()`, each line end that of the line
    // there; the last line of a file has none of its own, and takes the one of the line above.
    pybind11::str new_text(pybind11::str text, Py_ssize_t at) const;

  private:
    size_t line_at(Py_ssize_t at) const;
    Py_ssize_t original_offset(Py_ssize_t at) const;

    pybind11::str original_, source_;
    // Per line: where it starts in `source_` and in `original_`, and its end ("" for none).
    std::vector<Py_ssize_t> source_starts_, original_starts_;
    std::vector<std::string> ends_;
};

}  // namespace diff
