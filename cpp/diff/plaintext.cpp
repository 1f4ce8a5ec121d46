// Whole-file plain-text fixes: for each whitelisted line the suggestion builder's spans become pairs
// (text to find, replacement text) that are applied to the whole text of the file.
#include "plaintext.hpp"

#include "line_ends.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace diff {
namespace {
namespace py = pybind11;
using namespace pybind11::literals;

py::module_ this_module() { return qm::peer::diff::module(); }

py::object pair(py::object find, py::object replacement) {
    return this_module().attr("ReplacementPair")(find, replacement);
}

// Offsets of the start of every line of `text` (lines counted from 1; one entry past the last line).
std::vector<Py_ssize_t> line_starts(py::handle text) {
    std::vector<Py_ssize_t> starts{0, 0};
    Py_ssize_t size = PyUnicode_GetLength(text.ptr()), at = 0;
    while (true) {
        Py_ssize_t next = PyUnicode_FindChar(text.ptr(), '\n', at, size, 1);
        if (next == -2) throw py::error_already_set();
        if (next < 0) break;
        at = next + 1;
        starts.push_back(at);
    }
    if (starts.back() != size || size == 0) starts.push_back(size + 1);  // past the last line
    return starts;
}

// [start of line `first`, end of line `last` before its line break).
std::pair<Py_ssize_t, Py_ssize_t> line_span(const std::vector<Py_ssize_t> &starts, Py_ssize_t size, long first,
                                            long last) {
    long lines = static_cast<long>(starts.size()) - 2;
    first = std::max(1L, std::min(first, lines));
    last = std::max(first, std::min(last, lines));
    Py_ssize_t begin = starts[first];
    Py_ssize_t end = std::min(starts[last + 1] - 1, size);
    return {begin, end};
}

py::str piece(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *result = PyUnicode_Substring(text.ptr(), start, end);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(result);
}

// One change to the text of a file, on the text as read: the lines a span replaces, or code inserted
// at a point (imports above a statement, settings after one).
struct FileEdit {
    Py_ssize_t start, end;
    py::str text;
    bool insertion;
    size_t order;
};

// Two fixes of one stretch: the later one carries every fix made so far (the fixes accumulate on
// one tree), unless both only change lines in place (disable comments), which then are merged line
// by line.
py::str merged(py::str original, py::str earlier, py::str later) {
    py::list o = original.attr("split")("\n"), a = earlier.attr("split")("\n"), b = later.attr("split")("\n");
    if (py::len(o) != py::len(a) || py::len(o) != py::len(b)) return later;
    py::list out;
    for (size_t i = 0; i < o.size(); ++i) out.append(py::object(b[i]).not_equal(o[i]) ? b[i] : a[i]);
    return py::str("\n").attr("join")(out);
}

void add_replacement(std::vector<FileEdit> &edits, py::str source, FileEdit edit) {
    for (auto it = edits.begin(); it != edits.end();) {
        if (it->insertion) {
            ++it;
            continue;
        }
        if (it->start == edit.start && it->end == edit.end) {
            it->text = merged(piece(source, edit.start, edit.end), it->text, edit.text);
            return;
        }
        bool contains = edit.start <= it->start && it->end <= edit.end;
        bool overlaps = edit.start < it->end && it->start < edit.end;
        if (contains) {
            it = edits.erase(it);
            continue;
        }
        if (overlaps) return;  // a stretch already rewritten: this pair finds nothing left to change
        ++it;
    }
    edits.push_back(edit);
}

void add_insertion(std::vector<FileEdit> &edits, FileEdit edit) {
    for (const FileEdit &e : edits)
        if (e.insertion && e.start == edit.start && e.text.equal(edit.text)) return;
    edits.push_back(edit);
}

// The edits applied to the text as the file has it: the stretches between them keep their line
// ends, and the new text takes those of the lines it goes on.
py::str apply_edits(const LineEnds &line_ends, std::vector<FileEdit> edits) {
    py::str source = line_ends.source();
    // An insertion that falls inside a replaced stretch goes right after it.
    for (FileEdit &e : edits) {
        if (!e.insertion) continue;
        for (const FileEdit &r : edits)
            if (!r.insertion && r.start < e.start && e.start < r.end) e.start = e.end = r.end;
    }
    std::stable_sort(edits.begin(), edits.end(), [](const FileEdit &a, const FileEdit &b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.insertion != b.insertion) return a.insertion;
        return a.order < b.order;
    });
    py::list pieces;
    Py_ssize_t at = 0, size = PyUnicode_GetLength(source.ptr());
    for (const FileEdit &e : edits) {
        if (e.start < at) continue;
        pieces.append(line_ends.original_piece(at, e.start));
        // An edit that gives back the text it replaces leaves the file's own text there.
        bool same = !e.insertion && e.text.equal(piece(source, e.start, e.end));
        pieces.append(same ? line_ends.original_piece(e.start, e.end) : line_ends.new_text(e.text, e.start));
        at = e.end;
    }
    pieces.append(line_ends.original_piece(at, size));
    return py::str("").attr("join")(pieces);
}

// The fixes of one whitelisted line as edits of the file's text: each span replaces exactly the
// lines it names (never other text that happens to read the same), and added code is inserted.
void line_edits(py::object atok, py::object line, py::object message_ids, py::object settings_modpath,
                py::object code_style, py::str source, const std::vector<Py_ssize_t> &starts,
                std::vector<FileEdit> &edits) {
    py::tuple fixes = qm::peer::suggest::python_line_fixes()(
        "atok"_a = atok, "line"_a = line, "message_ids"_a = message_ids, "code_style"_a = code_style,
        "settings_modpath"_a = settings_modpath);
    Py_ssize_t size = PyUnicode_GetLength(source.ptr());
    for (py::handle item : fixes[0]) {
        py::sequence span = py::reinterpret_borrow<py::sequence>(item);
        auto range = line_span(starts, size, span[0].cast<long>(), span[1].cast<long>());
        py::str text = span[2];
        // A span with no text removes its lines whole: their line break goes too, so no blank line is
        // left where a removed statement stood.
        if (py::len(text) == 0 && range.second < size) ++range.second;
        add_replacement(edits, source, {range.first, range.second, text, false, edits.size()});
    }
    py::str imports = fixes[2], appended = fixes[5];
    if (py::len(imports)) {
        auto range = line_span(starts, size, fixes[1].cast<long>(), fixes[1].cast<long>());
        add_insertion(edits, {range.first, range.first, imports + py::str("\n\n"), true, edits.size()});
    }
    if (py::len(appended)) {
        long at_line = fixes[3].cast<long>();
        auto range = line_span(starts, size, at_line, at_line);
        if (fixes[4].cast<bool>())
            add_insertion(edits, {range.first, range.first, appended + py::str("\n\n"), true, edits.size()});
        else
            add_insertion(edits, {range.second, range.second, py::str("\n\n") + appended, true, edits.size()});
    }
}

py::object get_diff_line_plaintext(py::object atok, py::object line, py::object message_ids,
                                   py::object settings_modpath, py::object code_style) {
    auto spans = std::make_shared<py::object>();
    auto index = std::make_shared<Py_ssize_t>(0);
    return qm::make_lazy([=]() -> py::object {
        qm::SerialisedCall call;
        if (!*spans) {
            qm::CurrentTrees trees;  // the modules the fixes infer through, as they are now
            *spans = py::list(qm::peer::suggest::get_suggestions_for_python()(
                "atok"_a = atok, "line"_a = line, "message_ids"_a = message_ids, "code_style"_a = code_style,
                "settings_modpath"_a = settings_modpath));
        }
        py::list list = *spans;
        if (*index >= static_cast<Py_ssize_t>(py::len(list))) return py::object();
        py::sequence span = list[(*index)++];
        py::str source = qm::attr(atok, QM_NAME("text"));
        // Worked out once per parsed text: each of many lines of one file does not go over the whole file.
        const std::vector<Py_ssize_t> &starts =
            qm::kept_on<std::vector<Py_ssize_t>>(atok, QM_NAME("line_starts"), [&] { return line_starts(source); });
        auto range = line_span(starts, PyUnicode_GetLength(source.ptr()), span[0].cast<long>(), span[1].cast<long>());
        return pair(piece(source, range.first, range.second), span[2]);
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

// The number of lines of a text, the last one counted also without a line break.
Py_ssize_t line_count(py::str text) {
    Py_ssize_t count = py::cast<Py_ssize_t>(text.attr("count")("\n"));
    if (py::len(text) && !py::cast<bool>(text.attr("endswith")("\n"))) ++count;
    return count;
}

// True when `line` is one of the text's `count` lines: a whitelisted line 0, a negative one or one past
// the end has nothing to fix.
bool is_line_of_text(py::handle line, Py_ssize_t count) {
    int above = PyObject_RichCompareBool(line.ptr(), py::int_(1).ptr(), Py_GE);
    int below = above < 0 ? -1 : PyObject_RichCompareBool(line.ptr(), py::int_(count).ptr(), Py_LE);
    if (below < 0) throw py::error_already_set();
    return above && below;
}

// The text of a whitelisted file with its line ends as they are, so that a fixed file keeps them, decoded
// as the interpreter decodes it (a byte order mark, a coding declaration). Empty, with the reason, for
// a file whose encoding would not write a fixed text back as the file reads (see bytes_to_write).
py::str original_text(py::str full, std::string &reason) {
    py::object data = qm::read_and_close(qm::open_regular_file(full, "rb"));
    qm::PythonSource source = qm::decode_python_source(data, full, py::str(""));
    if (!qm::bytes_to_write(data, source, source.text, reason)) return py::str();
    return source.text;
}

// The first line of the statement that the fixes of `line` work on (the line itself when none does).
long statement_start(py::handle atok, py::handle line) {
    if (py::cast<long>(line) < 1) return py::cast<long>(line);
    py::object node = qm::peer::helpers::statement_on_line()(atok, line);
    py::object start = node.is_none() ? py::object() : qm::attr_or(node, QM_NAME("fromlineno"), py::none());
    return start && PyLong_Check(start.ptr()) ? start.cast<long>() : py::cast<long>(line);
}

// The whitelisted lines of the text in the order their fixes are made: by statement, and within a statement written
// over several lines, the lines inside it before its first line. The fixes accumulate on one tree, and
// the rules that report on a statement's first line (a count compared, C9002) judge what the fixes of
// its inner lines leave (`len(qs)` made `qs.count()`, C9000): fixed in the other order, a second round
// would still find something to fix.
std::vector<std::pair<py::object, py::object>> lines_in_fixing_order(py::handle atok, py::object lines, py::str source) {
    py::handle int_type = reinterpret_cast<PyObject *>(&PyLong_Type);
    std::vector<std::tuple<long, bool, long, py::object, py::object>> keyed;
    Py_ssize_t count = line_count(source);
    for (py::handle item : lines.attr("items")()) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(item);
        if (!is_line_of_text(entry[0], count)) continue;
        py::object line = int_type(entry[0]);
        long number = line.cast<long>(), start = statement_start(atok, line);
        keyed.emplace_back(start, number == start, number, line, py::object(entry[1]));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    std::vector<std::pair<py::object, py::object>> ordered;
    for (auto &k : keyed) ordered.emplace_back(std::get<3>(k), std::get<4>(k));
    return ordered;
}

py::object fixed_file(py::object project_root, py::object path, py::str full, py::str original, py::object lines,
                      py::object settings_modpath, py::object code_style) {
    // The fixes work on "\n"; the fixed text keeps the line ends of the text as read.
    LineEnds line_ends(original);
    py::str source = line_ends.source();
    py::object modname = qm::module_name_in_project(full);
    py::object atok =
        qm::peer::helpers::build_atok()("source"_a = source, "modname"_a = modname, "absolute_path"_a = full);
    py::handle set_type = reinterpret_cast<PyObject *>(&PySet_Type);
    std::vector<Py_ssize_t> starts = line_starts(source);
    std::vector<FileEdit> edits;
    for (auto &[line, ids] : lines_in_fixing_order(atok, lines, source)) {
        line_edits(atok, line, set_type(ids), settings_modpath, code_style, source, starts, edits);
    }
    return this_module().attr("FixedFile")(apply_edits(line_ends, edits), path);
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

py::object diff_logger() { return qm::peer::transformer::logger(); }

// The fixed text of one whitelisted file with the text it was computed from, or a null FixedFile when
// its fixes cannot be computed: the file does not decode (or its encoding would not write it back as
// it reads), its statements nest too deeply for the
// parser, the printer or the formatter, or a fixer fails on it. Such a file is passed over with a
// warning that names it and why, and the other files are fixed. A path outside the root, a file that
// cannot be opened and a file that does not parse stay errors of the call.
std::pair<py::object, py::str> fixed_file_or_pass_over(py::object project_root, py::object path, py::object lines,
                                                       py::object settings_modpath, py::object code_style) {
    py::str full = full_path(project_root, path);
    py::str original;
    std::string reason;
    try {
        original = original_text(full, reason);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_UnicodeError)) throw;
        diff_logger().attr("warning")("Not fixing %r: it cannot be decoded: %s", path, qm::describe(e));
        return {py::object(), original};
    }
    if (!reason.empty()) {
        diff_logger().attr("warning")("Not fixing %r: %s.", path, reason);
        return {py::object(), original};
    }
    try {
        return {fixed_file(project_root, path, full, original, lines, settings_modpath, code_style), original};
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e) || e.matches(QM_IMPORT("astroid", "AstroidSyntaxError"))) throw;
        diff_logger().attr("warning")("Not fixing %r: its fixes cannot be computed: %s", path, qm::describe(e));
        return {py::object(), original};
    }
}

// The fixed files one at a time, each as a FixedFile, or with `with_sources` as (FixedFile, the text it
// was computed from).
py::object fixed_files(py::object project_root, py::object whitelist, py::object settings_modpath,
                       py::object code_style, bool with_sources) {
    using Files = std::vector<std::pair<py::object, py::list>>;
    auto files = std::make_shared<Files>();
    auto next = std::make_shared<size_t>(0);
    auto grouped = std::make_shared<bool>(false);
    auto search_roots = std::make_shared<py::object>();
    return qm::make_lazy([=]() -> py::object {
        qm::SerialisedCall call;
        if (!*grouped) {
            *files = whitelist_by_file(project_root, whitelist);
            *search_roots = qm::project_search_roots(project_root);
            *grouped = true;
        }
        while (*next < files->size()) {
            auto &file = (*files)[(*next)++];
            // The project's imports of its own modules resolve while the file is fixed.
            qm::ProjectSearchRoot search_root(project_root, *search_roots);
            qm::CurrentTrees trees;  // the files as they are now, whatever an earlier call built from them
            auto fixed = fixed_file_or_pass_over(project_root, file.first, merged_lines(file.second),
                                                 settings_modpath, code_style);
            if (!fixed.first) continue;
            return with_sources ? py::object(py::make_tuple(fixed.first, fixed.second)) : fixed.first;
        }
        return py::object();
    });
}

py::object get_diff_plaintext(py::object project_root, py::object whitelist, py::object settings_modpath,
                              py::object code_style) {
    return fixed_files(project_root, whitelist, settings_modpath, code_style, false);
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
    qm::def(
        m, "_fixed_files_and_sources",
        [](py::object project_root, py::object whitelist, py::object settings_modpath, py::object code_style) {
            return fixed_files(project_root, whitelist, settings_modpath, code_style, true);
        },
        py::arg("project_root"), py::arg("whitelist"), py::arg("settings_modpath"), py::arg("code_style"),
        "As get_diff_plaintext, each FixedFile with the text it was computed from: (FixedFile, source text).");
    qm::def(m, "get_diff_line_plaintext", &get_diff_line_plaintext, py::arg("atok"), py::arg("line"),
            py::arg("message_ids"), py::arg("settings_modpath"), py::arg("code_style"),
            "The replacement pairs that fix one whitelisted line of a parsed file, one at a time.");
}

}  // namespace diff
