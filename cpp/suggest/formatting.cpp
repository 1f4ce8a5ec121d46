// Formatting generated code with black in the file's own quote style.
//
// black normalises every string literal to double quotes. Generated code is pasted into files that
// may prefer single quotes, so while one formatting call runs, black's quote normaliser is replaced
// by `normalize_string_quotes` bound to the file's quote target, and put back afterwards, also when
// black fails.
#include "suggest.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace suggest {
namespace {
using namespace pybind11::literals;

const char *const SINGLE = "'";
const char *const DOUBLE = "\"";
const char *const TRIPLE_SINGLE = "'''";
const char *const TRIPLE_DOUBLE = "\"\"\"";
const char *const HOOK_NAME = "normalize_string_quotes";

// A helper of black's string handling: on the package in older releases, on `black.strings` in newer.
py::object black_string_helper(const char *name) {
    py::module_ black = py::module_::import("black");
    if (py::hasattr(black, name)) return black.attr(name);
    return py::module_::import("black.strings").attr(name);
}

py::object get_comma_character_target(py::str source) {
    Py_ssize_t singles = py::cast<Py_ssize_t>(source.attr("count")(SINGLE));
    Py_ssize_t doubles = py::cast<Py_ssize_t>(source.attr("count")(DOUBLE));
    if (singles > doubles) return py::make_tuple(DOUBLE, SINGLE);
    return py::make_tuple(SINGLE, DOUBLE);
}

py::object slice(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *piece = PyUnicode_Substring(text.ptr(), start, std::max<Py_ssize_t>(end, 0));
    if (!piece) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(piece);
}

Py_ssize_t length(py::handle text) { return PyUnicode_GetLength(text.ptr()); }

Py_ssize_t backslashes(py::handle text) { return py::cast<Py_ssize_t>(text.attr("count")("\\")); }

py::object compile(py::str pattern) { return QM_IMPORT("re", "compile")(pattern); }

// A replacement field of a formatted literal whose contents would need a backslash: such a literal
// cannot be requoted.
bool has_backslash_in_replacement_field(py::handle body) {
    py::object fields = QM_IMPORT("re", "findall")(
        R"(
        (?:[^{]|^)  # start of the text or a character other than {, then
        \{          # a single opening brace
        ([^{].*?)   # the field's contents, unless they begin with another {
        \}(?:[^}]|$)  # a closing brace followed by a character other than } or by the end
        )",
        body, QM_IMPORT("re", "VERBOSE"));
    for (py::handle field : fields)
        if (py::str(field).attr("__contains__")("\\").cast<bool>()) return true;
    return false;
}

// The literal `s` (prefix and quotes included) moved to the target quote where that adds no
// backslashes, or to the other quote where that saves some; `s` itself otherwise.
py::object normalize_string_quotes(py::object comma_character_target, py::str s) {
    py::str comma_before = comma_character_target[py::int_(0)];
    py::str comma_after = comma_character_target[py::int_(1)];
    py::object prefix_chars = black_string_helper("STRING_PREFIX_CHARS");
    py::object sub_twice = black_string_helper("sub_twice");

    py::str value = s.attr("lstrip")(prefix_chars);
    py::str orig_quote, new_quote;
    if (py::cast<bool>(value.attr("startswith")(TRIPLE_DOUBLE))) return s;
    if (py::cast<bool>(value.attr("startswith")(TRIPLE_SINGLE))) {
        orig_quote = py::str(TRIPLE_SINGLE);
        new_quote = py::str(TRIPLE_DOUBLE);
    } else if (py::cast<bool>(value.attr("startswith")(comma_before))) {
        orig_quote = comma_before;
        new_quote = comma_after;
    } else {
        orig_quote = comma_after;
        new_quote = comma_before;
    }

    Py_ssize_t first_quote_pos = py::cast<Py_ssize_t>(s.attr("find")(orig_quote));
    if (first_quote_pos == -1) return s;
    py::str prefix = slice(s, 0, first_quote_pos);
    py::object unescaped_new_quote = compile(py::str(R"((([^\\]|^)(\\\\)*))") + new_quote);
    py::object escaped_new_quote = compile(py::str(R"(([^\\]|^)\\((?:\\\\)*))") + new_quote);
    py::object escaped_orig_quote = compile(py::str(R"(([^\\]|^)\\((?:\\\\)*))") + orig_quote);
    py::str body = slice(s, first_quote_pos + length(orig_quote), length(s) - length(orig_quote));

    py::str folded_prefix = prefix.attr("casefold")();
    py::str new_body;
    if (py::cast<bool>(folded_prefix.attr("__contains__")("r"))) {
        if (!unescaped_new_quote.attr("search")(body).is_none()) return s;
        new_body = body;
    } else {
        // Backslashes that escape the new quote needlessly go; the literal keeps its quotes then.
        new_body = sub_twice(escaped_new_quote, py::str(R"(\1\2)") + new_quote, body);
        if (!new_body.equal(body)) return prefix + orig_quote + new_body + orig_quote;
        new_body = sub_twice(escaped_orig_quote, py::str(R"(\1\2)") + orig_quote, new_body);
        new_body = sub_twice(unescaped_new_quote, py::str(R"(\1\\)") + new_quote, new_body);
    }

    if (py::cast<bool>(folded_prefix.attr("__contains__")("f")) && has_backslash_in_replacement_field(new_body))
        return s;
    if (new_quote.equal(py::str(TRIPLE_DOUBLE)) && py::cast<bool>(new_body.attr("endswith")(DOUBLE)))
        new_body = slice(new_body, 0, length(new_body) - 1) + py::str("\\\"");

    Py_ssize_t orig_escape_count = backslashes(body);
    Py_ssize_t new_escape_count = backslashes(new_body);
    if (new_escape_count > orig_escape_count) return s;  // do not introduce more escaping
    if (new_escape_count == orig_escape_count && orig_quote.equal(comma_after)) return s;  // already preferred
    return prefix + new_quote + new_body + new_quote;
}

void normalize_string_quotes_backwards_compatible(py::object comma_character_target, py::object leaf) {
    py::object value = qm::attr(leaf, QM_NAME("value"));
    py::setattr(leaf, QM_NAME("value"), normalize_string_quotes(comma_character_target, value));
}

// Puts an attribute back to the value it had when the guard was made. The destructor runs while an
// error from black unwinds too; it never throws, and an attribute that cannot be put back is reported
// as unraisable rather than hidden.
class AttributeRestorer {
  public:
    AttributeRestorer(py::object owner, const char *name, py::object replacement)
        : owner_(std::move(owner)), name_(name), previous_(owner_.attr(name)), undone_(owner_, py::str(name)) {
        py::setattr(owner_, name_, replacement);
    }
    AttributeRestorer(const AttributeRestorer &) = delete;
    AttributeRestorer &operator=(const AttributeRestorer &) = delete;
    ~AttributeRestorer() {
        if (PyObject_SetAttrString(owner_.ptr(), name_, previous_.ptr()) != 0) PyErr_WriteUnraisable(owner_.ptr());
    }

  private:
    py::object owner_;
    const char *name_;
    py::object previous_;
    qm::UndoneInForkedChild undone_;
};

// black's mode wants the target versions as a set; the code style keeps them in a list.
py::dict mode_arguments(py::object code_style, bool string_processing) {
    py::dict arguments;
    for (const char *key : {"experimental_string_processing", "string_normalization"}) {
        if (py::cast<bool>(code_style.attr("__contains__")(key)))
            qm::raise(PyExc_TypeError, std::string("format_code() got multiple values for mode argument '") + key + "'");
        arguments[key] = true;
    }
    arguments["experimental_string_processing"] = py::bool_(string_processing);
    for (py::handle key : code_style) arguments[key] = code_style[key];
    if (arguments.contains("target_versions") && !py::isinstance<py::set>(arguments["target_versions"]))
        arguments["target_versions"] = py::set(arguments["target_versions"]);
    return arguments;
}

// The offset in `text` of a position (line counted from 1, column), moving on from the position asked
// for before: positions asked for in text order cost one pass over the text in all.
class PositionCursor {
  public:
    explicit PositionCursor(py::handle text) : text_(text) {}
    Py_ssize_t offset(long line, Py_ssize_t column) {
        for (; line_ < line; ++line_) {
            Py_ssize_t at = PyUnicode_FindChar(text_.ptr(), '\n', line_start_, PY_SSIZE_T_MAX, 1);
            if (at == -2) throw py::error_already_set();
            if (at < 0) qm::raise(PyExc_IndexError, "a token position past the end of the text");
            line_start_ = at + 1;
        }
        return line_start_ + column;
    }

  private:
    py::handle text_;
    long line_ = 1;
    Py_ssize_t line_start_ = 0;
};

// Every string literal of black's output put through `normalize_string_quotes`. A compiled black
// calls its own normaliser directly, past the module attribute the hook replaces; this pass gives the
// same result either way, since the normaliser leaves a literal it has already normalised unchanged.
// The text is put together once, from its kept stretches and the requoted literals, so the pass
// costs time in proportion to the length of the text.
py::object requote_string_literals(py::object formatted, py::object comma_character_target) {
    py::list strings;
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(formatted).attr("readline");
        py::object string_kind = py::reinterpret_borrow<py::object>(QM_IMPORT("token", "STRING"));
        for (py::handle token : QM_IMPORT("tokenize", "generate_tokens")(readline))
            if (py::object(token.attr("type")).equal(string_kind)) strings.append(token);
    } catch (py::error_already_set &e) {
        // black's output always tokenizes; should it not, black's own quotes are kept.
        if (e.matches(QM_IMPORT("tokenize", "TokenError")) || e.matches(PyExc_SyntaxError)) return formatted;
        throw;
    }
    PositionCursor cursor(formatted);
    py::list pieces;
    Py_ssize_t kept_from = 0;
    for (py::handle token : strings) {
        py::str literal = token.attr("string");
        py::object requoted = normalize_string_quotes(comma_character_target, literal);
        if (requoted.equal(literal)) continue;
        py::tuple start = token.attr("start");
        Py_ssize_t at = cursor.offset(py::cast<long>(start[0]), py::cast<Py_ssize_t>(start[1]));
        pieces.append(slice(formatted, kept_from, at));
        pieces.append(requoted);
        kept_from = at + length(literal);
    }
    if (pieces.empty()) return formatted;
    pieces.append(slice(formatted, kept_from, length(formatted)));
    return py::str("").attr("join")(pieces);
}

// black's string processing (merging implicitly concatenated literals, splitting literals longer
// than a line) takes time that grows faster than the square of the string pieces it meets in one
// statement: a list of 800 two-literal concatenations took six minutes, one concatenation of 8,000
// literals hours. Its work is counted per statement before black runs: a run of adjacent one-line
// literals (an implicit concatenation, or one literal longer than a line) counts its literals and the
// lines its text fills. Code with a statement over the budget is formatted without string processing
// (its literals stay as written), so the cost of formatting grows linearly with the length of the
// code; a statement within the budget costs string processing a few hundredths of a second at most.
constexpr long STRING_PROCESSING_BUDGET = 50;

bool string_processing_affordable(py::str code, long line_length) {
    static const long STRING = tokens::kind("STRING");
    line_length = std::max(line_length, 1L);
    long statement = 0, run_literals = 0, run_chars = 0;
    auto close_run = [&] {
        if (run_literals > 1 || run_chars > line_length) statement += run_literals + run_chars / line_length;
        run_literals = run_chars = 0;
        return statement <= STRING_PROCESSING_BUDGET;
    };
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(code).attr("readline");
        for (py::handle token : QM_IMPORT("tokenize", "generate_tokens")(readline)) {
            long type = py::cast<long>(token.attr("type"));
            bool one_line = py::object(token.attr("start")[py::int_(0)]).equal(token.attr("end")[py::int_(0)]);
            if (type == STRING && one_line) {
                ++run_literals;
                run_chars += py::len(token.attr("string"));
                continue;
            }
            // A concatenation goes on over line breaks and comments inside brackets.
            if (type == tokens::NL() || type == tokens::COMMENT()) continue;
            if (!close_run()) return false;
            if (type == tokens::NEWLINE()) statement = 0;
        }
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return true;  // text that does not tokenize on its own: black decides what to do with it
    }
    return close_run();
}
// black's mode, built without the deprecation notice black issues for experimental string
// processing on every construction: the option is asked for on purpose, and a host would otherwise
// see the notice once per formatted suggestion.
py::object build_mode(py::module_ black, py::object code_style, bool string_processing) {
    py::dict arguments = mode_arguments(code_style, string_processing);
    py::object deprecated = qm::attr_or(py::module_::import("black.mode"), QM_NAME("Deprecated"), PyExc_DeprecationWarning);
    py::object mode;
    qm::without_warning(deprecated, "", [&] { mode = black.attr("FileMode")(**arguments); });
    return mode;
}

py::object format_code(py::str code, py::str indentation, py::object code_style, py::object comma_character_target) {
    py::module_ black = py::module_::import("black");
    py::object mode = build_mode(black, code_style, true);
    if (!string_processing_affordable(code, py::cast<long>(mode.attr("line_length"))))
        mode = build_mode(black, code_style, false);

    py::module_ suggest_module = qm::peer::suggest::module();
    py::object owner, hook;
    if (py::hasattr(black, HOOK_NAME)) {
        owner = black;
        hook = QM_IMPORT("functools", "partial")(
            suggest_module.attr("normalize_string_quotes_backwards_compatible"), comma_character_target);
    } else {
        owner = py::module_::import("black.linegen");
        hook = QM_IMPORT("functools", "partial")(suggest_module.attr(HOOK_NAME), comma_character_target);
    }

    py::object formatted;
    {
        AttributeRestorer restore(owner, HOOK_NAME, hook);
        formatted = black.attr("format_str")(code, "mode"_a = mode);
    }
    formatted = requote_string_literals(formatted, comma_character_target).attr("strip")("\n");
    return indent_code(formatted, indentation);
}

// For each line of `code` (counted from 1), whether it continues a string literal begun on an
// earlier line. Text that does not tokenize on its own (a header without its block) has none.
std::vector<bool> string_continuation_lines(py::str code) {
    std::vector<bool> inside_string;
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(code).attr("readline");
        py::object string_kind = py::reinterpret_borrow<py::object>(QM_IMPORT("token", "STRING"));
        for (py::handle token : QM_IMPORT("tokenize", "generate_tokens")(readline)) {
            if (!py::object(token.attr("type")).equal(string_kind)) continue;
            size_t first = py::cast<size_t>(token.attr("start")[py::int_(0)]);
            size_t last = py::cast<size_t>(token.attr("end")[py::int_(0)]);
            if (inside_string.size() <= last) inside_string.resize(last + 1, false);
            for (size_t line = first + 1; line <= last; ++line) inside_string[line] = true;
        }
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        inside_string.clear();
    }
    return inside_string;
}

bool continues_string(const std::vector<bool> &inside_string, size_t index) {
    return index + 1 < inside_string.size() && inside_string[index + 1];
}

}  // namespace

// `indentation` put before every line of `code` that holds more than whitespace, except the lines
// that continue a string literal begun on an earlier line: indenting those would change the text.
py::str indent_code(py::str code, py::str indentation) {
    std::vector<bool> inside_string = string_continuation_lines(code);
    py::list lines = code.attr("split")("\n");
    py::list out;
    for (size_t i = 0; i < lines.size(); ++i) {
        py::str line = lines[i];
        if (continues_string(inside_string, i) || py::len(line.attr("strip")()) == 0) out.append(line);
        else out.append(indentation + line);
    }
    return py::str("\n").attr("join")(out);
}

BlankLineMarks mark_blank_lines(py::str code) {
    BlankLineMarks marks{code, "# quillmend: blank line"};
    // The marker is a comment the code does not already hold.
    while (py::cast<bool>(code.attr("__contains__")(marks.marker))) marks.marker += "~";
    std::vector<bool> inside_string = string_continuation_lines(code);
    py::list lines = code.attr("split")("\n");
    auto blank = [&](size_t i) { return py::len(py::str(lines[i]).attr("strip")()) == 0 && !continues_string(inside_string, i); };
    size_t first = 0, last = lines.size();
    while (first < last && blank(first)) ++first;
    while (last > first && blank(last - 1)) --last;
    for (size_t i = first; i < last; ++i) {
        if (!blank(i)) continue;
        lines[i] = py::str(marks.marker);
        marks.any = true;
    }
    if (marks.any) marks.code = py::str("\n").attr("join")(lines);
    return marks;
}

py::str restore_blank_lines(py::str text, const BlankLineMarks &marks) {
    if (!marks.any) return text;
    py::list lines = text.attr("split")("\n");
    py::str marker(marks.marker);
    for (size_t i = 0; i < lines.size(); ++i)
        if (py::str(lines[i]).attr("strip")().equal(marker)) lines[i] = py::str("");
    return py::str("\n").attr("join")(lines);
}

void init_formatting(py::module_ &m) {
    qm::def(m, "get_comma_character_target", &get_comma_character_target, py::arg("source"));
    qm::def(m, "normalize_string_quotes", &normalize_string_quotes, py::arg("comma_character_target"), py::arg("s"));
    qm::def(m, "normalize_string_quotes_backwards_compatible", &normalize_string_quotes_backwards_compatible,
            py::arg("comma_character_target"), py::arg("leaf"));
    qm::def(m, "format_code", &format_code, py::arg("code"), py::arg("indentation"), py::arg("code_style"),
            py::arg("comma_character_target"));
}

}  // namespace suggest
