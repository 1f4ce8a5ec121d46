// Whole-file plain-text fixes: for each whitelisted line the suggestion builder's spans become pairs
// (text to find, replacement text) that are applied to the whole text of the file.
#include "plaintext.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace diff {
namespace {
namespace py = pybind11;
using namespace pybind11::literals;

py::module_ this_module() { return qm::import_package_module("diff"); }

bool contains(py::handle collection, py::handle item) {
    int found = PySequence_Contains(collection.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

bool starts_with(py::handle text, py::handle prefix) { return text.attr("startswith")(prefix).cast<bool>(); }
bool ends_with(py::handle text, py::handle suffix) { return text.attr("endswith")(suffix).cast<bool>(); }

// Every line of `text` with `indentation` in front; a line ends after each line feed, and a final piece
// without one is a line too.
py::str indent_lines(py::str text, py::str indentation) {
    py::list pieces = text.attr("split")("\n");
    Py_ssize_t count = py::len(pieces);
    py::list lines;
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::str piece = pieces[i];
        bool last = i == count - 1;
        if (last && py::len(piece) == 0) break;
        lines.append(indentation + piece + py::str(last ? "" : "\n"));
    }
    return py::str("").attr("join")(lines);
}

py::object pair(py::object find, py::object replacement) {
    return this_module().attr("ReplacementPair")(find, replacement);
}

// The text of the file's lines from `first` to `last` (1-based, inclusive; line ends kept).
py::str source_lines(py::list lines, long first, long last) {
    return py::str("").attr("join")(lines[py::slice(first - 1, last, 1)]);
}

// The first or last physical line on which a token lies, line end included.
py::str physical_line(py::handle token, bool last) {
    py::list lines = qm::attr(token, QM_NAME("line")).attr("splitlines")(true);
    if (py::len(lines) == 0) return py::str("");
    return lines[last ? py::len(lines) - 1 : 0];
}

// The builder adds generated code as a span of its own for one physical line: imports in front of the
// first line of the file's first token (span on line 1), other code after the last line of its last
// token. That line need not begin a statement, nor be the whole statement, so such a span becomes a
// pair over the head or the tail of the file instead of over a statement. Null for any other span.
py::object new_code_pair(py::object atok, long start, long end, py::str text) {
    if (start != end) return py::object();
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object first_token = qm::attr_or(tree, QM_NAME("first_token"), py::none());
    py::object last_token = qm::attr_or(tree, QM_NAME("last_token"), py::none());
    if (first_token.is_none() || last_token.is_none()) return py::object();
    py::list lines = py::str(qm::attr(atok, QM_NAME("text"))).attr("splitlines")(true);

    py::str last_code = physical_line(last_token, true);
    long last_line = qm::attr(last_token, QM_NAME("end"))[py::int_(0)].cast<long>();
    if (start == last_line && py::len(last_code) && starts_with(text, last_code) && !text.equal(last_code)) {
        py::str tail = source_lines(lines, last_line, static_cast<long>(py::len(lines)));
        if (starts_with(tail, last_code)) {
            py::object rest = tail[py::slice(static_cast<Py_ssize_t>(py::len(last_code)), py::len(tail), 1)];
            // The replaced line keeps its line end, so the file does not lose its final line feed.
            py::str ending = py::str(last_code).attr("endswith")("\n").cast<bool>() && !ends_with(text, py::str("\n"))
                                 ? py::str("\n")
                                 : py::str("");
            return pair(tail, text + ending + rest);
        }
    }

    py::str first_code = physical_line(first_token, false);
    if (start == 1 && py::len(first_code) && ends_with(text, first_code) && !text.equal(first_code)) {
        long first_line = qm::attr(first_token, QM_NAME("start"))[py::int_(0)].cast<long>();
        py::str head = source_lines(lines, 1, first_line - 1);
        return pair(head + first_code, head + text);
    }
    return py::object();
}

// The comment that follows the statement on its last line, with the blanks before it, when the
// replacement text carries that comment too (the printer keeps comments at line ends): the text to
// find then takes it in, so the comment is not left behind a second time. Empty otherwise.
py::str trailing_comment(py::object statement, py::str replacement) {
    py::object last_token = qm::attr(statement, QM_NAME("last_token"));
    py::str line = physical_line(last_token, true);
    Py_ssize_t column = qm::attr(last_token, QM_NAME("end"))[py::int_(1)].cast<Py_ssize_t>();
    py::str rest = py::str(line[py::slice(column, py::len(line), 1)]).attr("rstrip")();
    py::str comment = rest.attr("strip")();
    if (!starts_with(comment, py::str("#"))) return py::str("");
    if (!ends_with(replacement.attr("rstrip")(), comment)) return py::str("");
    return rest;
}

// The pair for a span that replaces the statement beginning on its start line, or null when no
// statement begins there.
py::object statement_pair(py::object atok, long start, py::str text, py::object message_ids) {
    py::object tree = qm::attr(atok, QM_NAME("tree"));
    py::object found = QM_IMPORT("astroid.builder", "_find_statement_by_line")(tree, start);
    if (found.is_none()) return py::object();
    py::object statement = found.attr("statement")();
    py::str find = atok.attr("get_text")(statement, "padded"_a = false);
    if (py::len(find) == 0) return py::object();
    find = find + trailing_comment(statement, text);

    py::object first_line = qm::attr(qm::attr(statement, QM_NAME("first_token")), QM_NAME("line"));
    py::str indentation = qm::import_package_module("suggest").attr("get_indentation")(first_line);
    py::str replacement = text;
    if (!starts_with(find, indentation)) {
        find = indentation + find;
        if (!contains(message_ids, qm::import_package_module("constants").attr("SKIP_LINE_ID")))
            replacement = indent_lines(text, indentation);
    }
    return pair(find, replacement);
}

py::object get_diff_line_plaintext(py::object atok, py::object line, py::object message_ids,
                                   py::object settings_modpath, py::object code_style) {
    auto spans = std::make_shared<py::object>();
    auto index = std::make_shared<Py_ssize_t>(0);
    return qm::make_lazy([=]() -> py::object {
        if (!*spans)
            *spans = qm::import_package_module("suggest").attr("get_suggestions_for_python")(
                "atok"_a = atok, "line"_a = line, "message_ids"_a = message_ids, "code_style"_a = code_style,
                "settings_modpath"_a = settings_modpath, "indent"_a = false);
        py::list list = py::list(*spans);
        *spans = list;
        while (*index < static_cast<Py_ssize_t>(py::len(list))) {
            py::sequence span = list[(*index)++];
            long start = span[0].cast<long>(), end = span[1].cast<long>();
            py::str text = span[2];
            py::object made = new_code_pair(atok, start, end, text);
            if (!made) made = statement_pair(atok, start, text, message_ids);
            if (made) return made;
        }
        return py::object();
    });
}

// The file a whitelist path names below the project root; a path that leads outside the root (an
// absolute path elsewhere, "..", a symbolic link pointing out) is refused before anything is read.
py::str full_path(py::object project_root, py::object path) {
    py::module_ os = py::module_::import("os");
    py::str full = py::module_::import("os.path").attr("join")(os.attr("fspath")(project_root), os.attr("fspath")(path));
    qm::require_inside_root(project_root, full, "whitelisted");
    return full;
}

// The line end a file's text uses: the one its first line ends with ("\n" when it has none).
py::str line_end_of(py::str text) {
    py::module_ re = py::module_::import("re");
    py::object found = re.attr("search")("\r\n|\r|\n", text);
    if (found.is_none()) return py::str("\n");
    return found.attr("group")();
}

// The text with every line end as universal-newline reading gives it: "\n".
py::str with_line_feeds(py::str text) {
    return text.attr("replace")("\r\n", "\n").attr("replace")("\r", "\n");
}

// True when `line` is one of the text's lines: a whitelisted line 0, a negative one or one past the
// end has nothing to fix.
bool is_line_of_text(py::handle line, py::str text) {
    Py_ssize_t count = py::cast<Py_ssize_t>(text.attr("count")("\n"));
    if (py::len(text) && !py::cast<bool>(text.attr("endswith")("\n"))) ++count;
    int above = PyObject_RichCompareBool(line.ptr(), py::int_(1).ptr(), Py_GE);
    int below = above < 0 ? -1 : PyObject_RichCompareBool(line.ptr(), py::int_(count).ptr(), Py_LE);
    if (below < 0) throw py::error_already_set();
    return above && below;
}

py::object fixed_file(py::object project_root, py::object path, py::object lines, py::object settings_modpath,
                      py::object code_style) {
    py::str full = full_path(project_root, path);
    py::module_ helpers = qm::import_package_module("helpers");
    // Read with its line ends as they are, so that a fixed file keeps them; the fixes work on "\n".
    py::str original = qm::read_regular_file(full, py::str(""));
    py::str source = with_line_feeds(original);
    py::str unchanged = source;
    py::object atok = helpers.attr("build_atok")("source"_a = source,
                                                 "modname"_a = helpers.attr("module_path_from_file")(path),
                                                 "absolute_path"_a = full);
    py::module_ diff = this_module();
    py::handle int_type = reinterpret_cast<PyObject *>(&PyLong_Type);
    py::handle set_type = reinterpret_cast<PyObject *>(&PySet_Type);
    for (py::handle item : lines.attr("items")()) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
        if (!is_line_of_text(entry[0], unchanged)) continue;
        py::object pairs = diff.attr("get_diff_line_plaintext")(
            "atok"_a = atok, "line"_a = int_type(entry[0]), "message_ids"_a = set_type(entry[1]),
            "settings_modpath"_a = settings_modpath, "code_style"_a = code_style);
        for (py::handle made : pairs) {
            py::tuple replacement = py::reinterpret_borrow<py::tuple>(made);
            source = source.attr("replace")(replacement[0], replacement[1]);
        }
    }
    if (source.equal(unchanged)) return diff.attr("FixedFile")(original, path);
    py::str line_end = line_end_of(original);
    if (!line_end.equal(py::str("\n"))) source = source.attr("replace")("\n", line_end);
    return diff.attr("FixedFile")(source, path);
}

// The file a whitelist path names, as one key for every spelling of it ("a/models.py",
// "./a/models.py", a symbolic link to it): its resolved path below the root. A path that cannot be
// resolved is its own key; the error it meets comes when its file is fixed.
py::object file_key(py::object project_root, py::object path) {
    try {
        py::module_ os = py::module_::import("os");
        py::object joined = py::module_::import("os.path").attr("join")(os.attr("fspath")(project_root),
                                                                        os.attr("fspath")(path));
        return py::module_::import("os.path").attr("realpath")(joined);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return py::make_tuple(py::str("unresolved"), path);
    }
}

// The whitelist with every file once, under the first spelling met, in whitelist order: each entry's
// line mappings, one per spelling.
std::vector<std::pair<py::object, py::list>> whitelist_by_file(py::object project_root, py::object whitelist) {
    std::vector<std::pair<py::object, py::list>> files;
    py::dict index;
    for (py::handle item : whitelist.attr("items")()) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
        py::object key = file_key(project_root, entry[0]);
        if (!index.contains(key)) {
            index[key] = py::int_(files.size());
            files.emplace_back(entry[0], py::list());
        }
        files[index[key].cast<size_t>()].second.append(entry[1]);
    }
    return files;
}

// One line mapping for a file: line number -> set of message ids, the ids of every spelling of a line
// ("12", 12, and the same line under two spellings of the file) together.
py::dict merged_lines(py::list mappings) {
    py::dict merged;
    py::handle int_type = reinterpret_cast<PyObject *>(&PyLong_Type);
    py::handle set_type = reinterpret_cast<PyObject *>(&PySet_Type);
    for (py::handle lines : mappings)
        for (py::handle item : lines.attr("items")()) {
            py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
            py::object line = int_type(entry[0]);
            py::object ids = set_type(entry[1]);
            if (merged.contains(line))
                merged[line].attr("update")(ids);
            else
                merged[line] = ids;
        }
    return merged;
}

py::object get_diff_plaintext(py::object project_root, py::object whitelist, py::object settings_modpath,
                              py::object code_style) {
    using Files = std::vector<std::pair<py::object, py::list>>;
    auto files = std::make_shared<Files>();
    auto next = std::make_shared<size_t>(0);
    auto grouped = std::make_shared<bool>(false);
    return qm::make_lazy([=]() -> py::object {
        if (!*grouped) {
            *files = whitelist_by_file(project_root, whitelist);
            *grouped = true;
        }
        if (*next == files->size()) return py::object();
        auto &file = (*files)[(*next)++];
        return fixed_file(project_root, file.first, merged_lines(file.second), settings_modpath, code_style);
    });
}

}  // namespace

void init_plaintext(py::module_ &m) {
    qm::register_lazy_type(m, "_plaintext_sequence");

    py::handle namedtuple = QM_IMPORT("collections", "namedtuple");
    m.attr("FixedFile") = namedtuple("FixedFile", py::make_tuple("text", "path"), "module"_a = m.attr("__name__"));
    m.attr("ReplacementPair") =
        namedtuple("ReplacementPair", py::make_tuple("find", "replacement"), "module"_a = m.attr("__name__"));

    qm::def(m, "get_diff_plaintext", &get_diff_plaintext, py::arg("project_root"), py::arg("whitelist"),
            py::arg("settings_modpath"), py::arg("code_style"),
            "The fixed text of every whitelisted file, one FixedFile at a time, in whitelist order.");
    qm::def(m, "get_diff_line_plaintext", &get_diff_line_plaintext, py::arg("atok"), py::arg("line"),
            py::arg("message_ids"), py::arg("settings_modpath"), py::arg("code_style"),
            "The replacement pairs that fix one whitelisted line of a parsed file, one at a time.");
}

}  // namespace diff
