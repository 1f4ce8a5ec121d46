// The disable-comment suggestion: the flagged statement's own lines, unchanged but for a
// `# quillmend: disable=` comment at the end of the flagged line (or of the line its logical line ends
// on). No fix runs.
#include "suggestions.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "suggest.hpp"

namespace suggest {

py::list span(py::object start, py::object end, py::object text) {
    py::list result;
    result.append(start);
    result.append(end);
    result.append(text);
    return result;
}

namespace {

constexpr const char *DISABLE_COMMENT = "  # quillmend: disable=";

// The symbols of the ids other than the skip id, in ascending order of the ids.
py::str disabled_symbols(py::object message_ids, py::object symbol_store) {
    py::object skip_id = qm::peer::constants::SKIP_LINE_ID();
    py::list ids = py::module_::import("builtins").attr("sorted")(message_ids);
    py::list symbols;
    for (py::handle id : ids)
        if (!id.equal(skip_id)) symbols.append(symbol_store[id]);
    return py::str(", ").attr("join")(symbols);
}

// The line the disable comment of line `line` goes on: the line itself, or, where that line goes on
// past its end (a backslash, a string over several lines), the line its logical line ends on.
// Only the tokens from the start of the line on are read: those before it end before it.
long disable_comment_line(py::handle atok, const std::vector<std::string> &lines, long line) {
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    Py_ssize_t count = static_cast<Py_ssize_t>(all.size());
    for (bool moved = true; moved;) {
        moved = false;
        for (Py_ssize_t i = tokens::reading_start(atok, line); i < count; ++i) {
            py::handle token = all[i];
            if (tokens::start_line(token) > line) break;
            if (tokens::is_layout(token)) continue;
            if (tokens::end_line(token) > line) {
                line = tokens::end_line(token);
                moved = true;
            }
        }
        bool commented = false;
        for (Py_ssize_t i = tokens::reading_start(atok, line); i < count; ++i) {
            py::handle token = all[i];
            if (tokens::start_line(token) > line) break;
            if (tokens::type(token) == tokens::COMMENT() && tokens::start_line(token) == line) commented = true;
        }
        if (line + 1 < static_cast<long>(lines.size()) && !commented) {
            std::string text = strip_right(lines[line]);
            if (!text.empty() && text.back() == '\\') {
                ++line;
                moved = true;
            }
        }
    }
    return line;
}

// The symbols named by an existing disable comment, in its order.
std::vector<std::string> listed_symbols(const std::string &comment, size_t at) {
    std::vector<std::string> symbols;
    std::string rest = comment.substr(at);
    size_t stop = rest.find_first_of("#;");
    if (stop != std::string::npos) rest = rest.substr(0, stop);
    size_t from = 0;
    while (from <= rest.size()) {
        size_t comma = rest.find(',', from);
        std::string symbol = rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        size_t a = symbol.find_first_not_of(" \t"), b = symbol.find_last_not_of(" \t");
        if (a != std::string::npos) symbols.push_back(symbol.substr(a, b - a + 1));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return symbols;
}

}  // namespace

// The file's lines (line ends removed, "\r" included), counted from 1: entry 0 is empty. They are
// split once per parsed text and kept on the atok (whose text never changes), so that each of many
// flagged lines of one file does not split the whole file again.
const std::vector<std::string> &source_lines(py::handle atok) {
    return qm::kept_on<std::vector<std::string>>(atok, QM_NAME("source_lines"), [&] {
        std::string text = py::str(qm::attr(atok, QM_NAME("text")));
        std::vector<std::string> lines(1);
        size_t at = 0;
        while (true) {
            size_t next = text.find('\n', at);
            lines.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos) break;
            at = next + 1;
        }
        return lines;
    });
}

std::string strip_right(const std::string &text) {
    size_t end = text.find_last_not_of(" \t\f\r");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The first `chars` characters of the UTF-8 text `text`.
std::string utf8_prefix(const std::string &text, long chars) {
    size_t at = 0;
    for (long n = 0; n < chars && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::string leading_whitespace(const std::string &text) {
    size_t end = text.find_first_not_of(" \t\f");
    return end == std::string::npos ? text : text.substr(0, end);
}

// The flagged statement's own lines, unchanged but for the disable comment at the end of the flagged
// line. The line's own comment stays, and a disable comment already there is extended with the
// symbols it lacks, so that asking twice changes nothing more. No fix runs.
py::list disable_line(py::object atok, py::object node, py::object line, py::object message_ids,
                      py::object symbol_store) {
    std::string disable = py::str(disabled_symbols(message_ids, symbol_store));
    const std::vector<std::string> &lines = source_lines(atok);
    std::pair<long, long> range = fix_line_range(atok, node);
    long flagged = disable_comment_line(atok, lines, line.cast<long>());
    long last = std::max(range.second, flagged);

    std::string text = lines[flagged];
    std::string ending = !text.empty() && text.back() == '\r' ? "\r" : "";
    std::string code = ending.empty() ? text : text.substr(0, text.size() - 1);
    // The comment at the end of the line, if any.
    std::string comment;
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    for (Py_ssize_t i = tokens::reading_start(atok, flagged); i < static_cast<Py_ssize_t>(all.size()); ++i) {
        py::handle token = all[i];
        if (tokens::start_line(token) > flagged) break;
        if (tokens::type(token) == tokens::COMMENT() && tokens::start_line(token) == flagged) {
            comment = py::str(tokens::string(token));
            code = strip_right(utf8_prefix(code, tokens::start_col(token)));
        }
    }
    const std::string marker = "quillmend: disable=";
    size_t at = comment.find(marker);
    if (at != std::string::npos) {
        std::vector<std::string> symbols = listed_symbols(comment, at + marker.size());
        std::vector<std::string> wanted = symbols;
        for (const std::string &symbol : listed_symbols(disable, 0))
            if (std::find(wanted.begin(), wanted.end(), symbol) == wanted.end()) wanted.push_back(symbol);
        if (wanted != symbols) {
            size_t list_start = at + marker.size();
            size_t list_end = comment.find_first_of("#;", list_start);
            std::string joined;
            for (const std::string &symbol : wanted) joined += (joined.empty() ? "" : ", ") + symbol;
            comment = comment.substr(0, list_start) + joined +
                      (list_end == std::string::npos ? "" : "  " + comment.substr(list_end));
        }
        text = code + "  " + comment + ending;
    } else if (!comment.empty()) {
        text = code + "  " + comment + DISABLE_COMMENT + disable + ending;
    } else {
        text = strip_right(code) + DISABLE_COMMENT + disable + ending;
    }

    std::string joined;
    for (long i = range.first; i <= last; ++i) joined += (i == range.first ? "" : "\n") + (i == flagged ? text : lines[i]);
    py::list suggestions;
    suggestions.append(span(py::int_(range.first), py::int_(last), py::str(joined)));
    return suggestions;
}

}  // namespace suggest
