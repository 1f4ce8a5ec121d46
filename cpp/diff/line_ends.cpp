/*
 * Scans the text once into parallel per-line tables of starts and ends, then answers offset
 * questions from them. Edits are positioned in the "\n"-only text; a binary search finds the line
 * of an offset, which gives either the matching place in the original or the line end that
 * inserted text should take.
 */
#include "line_ends.hpp"

#include <algorithm>

namespace diff {
namespace py = pybind11;

namespace {

py::str substring(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *piece = PyUnicode_Substring(text.ptr(), start, end);
    if (!piece) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(piece);
}

}  // namespace

LineEnds::LineEnds(py::str original) : original_(original) {
    PyObject *text = original.ptr();
    Py_ssize_t size = PyUnicode_GetLength(text);
    int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    Py_ssize_t source_at = 0, line_start = 0;
    for (Py_ssize_t i = 0; i < size; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c != '\n' && c != '\r') continue;
        // The "\n" of a "\r\n" pair must not count as a second line end, so it is skipped below.
        bool crlf = c == '\r' && i + 1 < size && PyUnicode_READ(kind, data, i + 1) == '\n';
        source_starts_.push_back(source_at);
        original_starts_.push_back(line_start);
        ends_.push_back(crlf ? "\r\n" : c == '\r' ? "\r" : "\n");
        // Any end counts as one character in the source: in "a\r\nb" the second line starts at 2
        // there, but at 3 in the original.
        source_at += i - line_start + 1;
        if (crlf) ++i;
        line_start = i + 1;
    }
    // The last line: the text after the last line end, maybe empty.
    source_starts_.push_back(source_at);
    original_starts_.push_back(line_start);
    ends_.push_back("");
    // "\r\n" is replaced before "\r", or each pair would become two line feeds.
    bool only_line_feeds = std::all_of(ends_.begin(), ends_.end(), [](const std::string &e) { return e != "\r\n" && e != "\r"; });
    source_ = only_line_feeds ? original : py::str(original.attr("replace")("\r\n", "\n").attr("replace")("\r", "\n"));
}

size_t LineEnds::line_at(Py_ssize_t at) const {
    auto after = std::upper_bound(source_starts_.begin(), source_starts_.end(), at);
    return after == source_starts_.begin() ? 0 : static_cast<size_t>(after - source_starts_.begin() - 1);
}

// An offset inside a line's text, or on its "\n", maps into the same line of the file; the "\n" to
// the start of the line's own end.
Py_ssize_t LineEnds::original_offset(Py_ssize_t at) const {
    size_t line = line_at(at);
    return original_starts_[line] + (at - source_starts_[line]);
}

py::str LineEnds::original_piece(Py_ssize_t start, Py_ssize_t end) const {
    // Same object means no carriage returns, so offsets coincide.
    if (source_.is(original_)) return substring(original_, start, end);
    return substring(original_, original_offset(start), original_offset(end));
}

py::str LineEnds::new_text(py::str text, Py_ssize_t at) const {
    size_t line = line_at(at);
    while (line > 0 && ends_[line].empty()) --line;
    // A text without line ends keeps "\n".
    std::string end = ends_[line].empty() ? std::string("\n") : ends_[line];
    if (end == "\n") return text;
    return text.attr("replace")("\n", end);
}

}  // namespace diff
