// Review comments in, code-review comments out: comments are grouped per file line, the fixable ids of
// each group are fixed, and the replacement code comes back as suggestion blocks.
#include "suggestions.hpp"

#include <string>
#include <vector>

namespace suggest {
namespace {

py::object builtin(const char *name) { return py::module_::import("builtins").attr(name); }

py::object group_comments_by_line(py::object comments) {
    py::object grouped_comments = py::module_::import("collections").attr("defaultdict")(builtin("list"));
    py::object to_int = builtin("int");
    py::object to_dict = builtin("dict");
    for (py::handle comment : comments) {
        py::tuple key = py::make_tuple(comment["path"], to_int(comment["line"]));
        grouped_comments[key].attr("append")(to_dict(comment));
    }
    return grouped_comments;
}

py::object suggest_logger() { return qm::peer::suggest::logger(); }

// The keys every review comment holds, each a str but `line`.
const char *const TEXT_KEYS[] = {"path", "message-id", "body"};

// Why a review comment cannot be answered (it is no mapping, lacks a key, holds a value of the wrong
// kind), or "" when it can.
std::string malformation(py::handle comment) {
    if (!qm::is_mapping(comment)) return "it is no mapping but " + qm::type_name(comment);
    for (const char *key : {"path", "line", "message-id", "body"})
        if (!qm::contains(comment, py::str(key))) return std::string("it has no '") + key + "'";
    for (const char *key : TEXT_KEYS) {
        py::object value = comment[py::str(key)];
        if (!py::isinstance<py::str>(value))
            return std::string("its '") + key + "' is no str but " + qm::type_name(value) + " " + qm::shown(value);
    }
    py::object line = comment[py::str("line")];
    if (!qm::line_number(line)) return "its 'line' is no line number but " + qm::type_name(line) + " " + qm::shown(line);
    return "";
}

// The comments a review service passes on come from its users: a comment of the wrong shape is passed
// over with a warning that names it and why, and the others are answered. `comments` that is no
// collection of comments at all (one comment, a text) is a TypeError.
py::list well_formed_comments(py::object comments) {
    if (qm::is_mapping(comments) || py::isinstance<py::str>(comments) || py::isinstance<py::bytes>(comments) ||
        !qm::is_instance(comments, QM_IMPORT("collections.abc", "Iterable")))
        qm::raise_wrong_kind("comments", "a collection of review comments (a list of dicts)", comments);
    py::list kept;
    Py_ssize_t index = 0;
    for (py::handle comment : comments) {
        std::string reason = malformation(comment);
        if (reason.empty())
            kept.append(comment);
        else
            suggest_logger().attr("warning")("Passing over comments[%d] (%s): %s.", index, qm::shown(comment), reason);
        ++index;
    }
    return kept;
}

py::dict build_comment(py::object path, py::object start_line, py::object end_line, py::object body) {
    py::dict comment;
    comment["body"] = body;
    comment["path"] = path;
    comment["side"] = "RIGHT";
    if (start_line.not_equal(end_line)) {
        comment["start_line"] = start_line;
        comment["line"] = end_line;
    } else {
        comment["line"] = start_line;
    }
    return comment;
}

// A suggestion that removes the lines it covers holds no line at all: a code host applies a block
// holding an empty line as a blank line.
py::str markup_suggestion(py::object suggestion) {
    py::str text(suggestion);
    if (py::len(text) == 0) return py::str("```suggestion\n```");
    return py::str("```suggestion\n") + text + py::str("\n```");
}

bool ends_with(py::handle text, const char *suffix) { return text.attr("endswith")(suffix).cast<bool>(); }

// Everything looked up once per call.
struct Run {
    py::module_ m;
    py::object project_root;
    py::object code_style;
    py::dict settings;
    py::object settings_modpath;
    py::dict cache;
};

py::object read_lines(py::handle path) { return qm::peer::helpers::read_code_from_file()(path); }

// A Python file is read as the interpreter reads it (a byte order mark, a coding declaration).
py::object parse_python_file(const Run &run, py::object path) {
    py::object source = qm::read_python_source(path).text;
    py::object modname = qm::module_name_in_project(path);
    return qm::peer::helpers::build_atok()("source"_a = source, "modname"_a = modname, "absolute_path"_a = path);
}

// What a warning about a comment path adds when the working directory, against which comment paths
// are read, is not the project root.
std::string working_directory_note(const Run &run, py::handle path) {
    return qm::working_directory_note(run.project_root, path, "comment paths");
}

// The cache entry of a commented file: its lines (a template) or its parsed source (a Python module),
// or None when the file gives no suggestions. A path that leads outside the project root (through
// "..", an absolute path or a symbolic link) is never opened. A file that is no regular file, cannot
// be read or decoded, or does not parse is passed over with a warning: the comments on it come back
// without suggestions, and those on other files are answered.
py::object cached_file(Run &run, py::object path, bool python) {
    if (run.cache.contains(path)) return run.cache[path];
    py::object logger = suggest_logger();
    py::object entry = py::none();
    if (!qm::lies_inside_root(run.project_root, path)) {
        logger.attr("warning")("No suggestions for %r: it lies outside the project root%s.", path,
                               working_directory_note(run, path));
    } else {
        try {
            entry = python ? parse_python_file(run, path) : read_lines(path);
        } catch (py::error_already_set &e) {
            if (!qm::is_ordinary_error(e)) throw;
            logger.attr("warning")("No suggestions for %r: %s%s", path, qm::describe(e), working_directory_note(run, path));
        }
    }
    run.cache[path] = entry;
    return entry;
}

// True when `line` is one of the file's lines (1 to `count`): a comment on line 0, a negative line or
// a line past the end has nothing to fix.
bool is_line_of_file(py::handle line, Py_ssize_t count) {
    int above = PyObject_RichCompareBool(line.ptr(), py::int_(1).ptr(), Py_GE);
    if (above < 0) throw py::error_already_set();
    int below = PyObject_RichCompareBool(line.ptr(), py::int_(count).ptr(), Py_LE);
    if (below < 0) throw py::error_already_set();
    return above && below;
}

// The number of lines of a parsed source: a last line without a line end counts too.
Py_ssize_t line_count(py::handle atok) {
    const std::vector<std::string> &lines = source_lines(atok);
    Py_ssize_t count = static_cast<Py_ssize_t>(lines.size()) - 1;
    return lines.back().empty() ? count - 1 : count;  // the text ends with a line end, or is empty
}

// The suggestions for one line of a parsed Python file. A fix that cannot be computed (a statement
// nested too deeply for the printer or the formatter, a fixer failing on an unusual tree) leaves the
// comment without a suggestion, and the file, whose tree the failed fix may have left half changed,
// is passed over for the rest of the call with a warning that names it and why.
py::object python_suggestions_or_pass_over(Run &run, py::object path, py::object atok, py::object line,
                                           py::set message_ids) {
    try {
        return run.m.attr("get_suggestions_for_python")("atok"_a = atok, "line"_a = line, "message_ids"_a = message_ids,
                                                        "code_style"_a = run.code_style,
                                                        "settings_modpath"_a = run.settings_modpath);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        suggest_logger().attr("warning")("No more suggestions for %r: the fixes of line %s cannot be computed: %s", path,
                                         line, qm::describe(e));
        run.cache[path] = py::none();
        return py::list();
    }
}

// Each file is read, and each Python file parsed, once per call: later lines of a file are fixed on the
// tree that already carries the fixes of its earlier lines.
py::object suggestions_for_group(Run &run, py::object path, py::object line, py::set message_ids) {
    if (ends_with(path, ".html")) {
        py::object lines = cached_file(run, path, false);
        if (lines.is_none() || !is_line_of_file(line, py::len(lines))) return py::list();
        return run.m.attr("get_suggestions_for_html")("code_lines"_a = lines, "line"_a = line,
                                                      "message_ids"_a = message_ids, "settings"_a = run.settings);
    }
    if (ends_with(path, ".py")) {
        py::object atok = cached_file(run, path, true);
        if (atok.is_none() || !is_line_of_file(line, line_count(atok))) return py::list();
        return python_suggestions_or_pass_over(run, path, atok, line, message_ids);
    }
    return py::list();
}

// The blocks a template's fixes put on lines other than their own (the load tag above the first use of
// the static tag) and the commented lines answered with a block of their own. Each template line's
// fix is worked out on the template as it stands, and a commented line's own block already carries
// what another line's fix would put there (its fix loads the tag too): a second block for that line
// would conflict with it, so it is left out.
struct TemplateBlocks {
    struct Placed {
        Py_ssize_t index;  // in the answer
        py::object path, line;
    };
    std::vector<Placed> other_lines;
    py::set own_lines;

    py::list without_conflicts(py::list answer) const {
        std::vector<bool> dropped(py::len(answer), false);
        for (const Placed &block : other_lines)
            if (own_lines.contains(py::make_tuple(block.path, block.line))) dropped[block.index] = true;
        py::list kept;
        for (Py_ssize_t index = 0; index < static_cast<Py_ssize_t>(dropped.size()); ++index)
            if (!dropped[index]) kept.append(answer[index]);
        return kept;
    }
};

py::list suggest_fixes(py::module_ m, py::object comments, py::object project_root) {
    qm::require_project_root(project_root, "project_root");
    comments = well_formed_comments(comments);
    // The project's imports of its own modules resolve along its module search roots.
    qm::ProjectSearchRoot search_root(project_root);
    qm::CurrentTrees trees;  // the files as they are now, whatever an earlier call built from them
    py::list comments_with_suggestions;
    py::set seen;
    Run run{m, project_root, qm::peer::meta::get_code_style()(project_root), py::dict(), py::none(), py::dict()};
    run.settings["STATIC_URL"] = qm::peer::meta::get_static_url_setting()(project_root);
    // The settings modules the project run judges: a settings record of any of them gets its fix.
    run.settings_modpath = qm::settings_modules_for_fixes(project_root, suggest_logger());

    TemplateBlocks template_blocks;
    py::object grouped = group_comments_by_line(comments);
    for (py::handle item : grouped.attr("items")()) {
        py::object key = item[py::int_(0)];
        py::object path = key[py::int_(0)];
        py::object start_line = key[py::int_(1)];
        py::object end_line = start_line;
        py::list bodies;
        py::set transformable_message_ids;
        for (py::handle comment : item[py::int_(1)]) {
            py::object message_id = comment["message-id"];
            if (contains(qm::peer::constants::TRANSFORMABLE_RULES(), message_id)) transformable_message_ids.add(message_id);
            bodies.append(comment["body"]);
        }

        if (py::len(transformable_message_ids) != 0) {
            py::object suggestions = suggestions_for_group(run, path, start_line, transformable_message_ids);
            bool own_block = false;
            for (py::handle span : suggestions) {
                py::object suggestion_start_line = span[py::int_(0)];
                py::object suggestion_end_line = span[py::int_(1)];
                py::object suggestion = span[py::int_(2)];
                if (start_line.equal(suggestion_start_line) || start_line.equal(suggestion_end_line)) {
                    // The span replaces the group's range; the block leads the group's comment.
                    bodies.insert(0, markup_suggestion(suggestion));
                    start_line = suggestion_start_line;
                    end_line = suggestion_end_line;
                    own_block = true;
                    continue;
                }
                py::str seen_key = py::str(path) + py::str(":") + py::str(suggestion_start_line) + py::str(":") +
                                   py::str(suggestion);
                if (seen.contains(seen_key)) continue;
                if (ends_with(path, ".html"))
                    template_blocks.other_lines.push_back(
                        {static_cast<Py_ssize_t>(py::len(comments_with_suggestions)), path, suggestion_start_line});
                comments_with_suggestions.append(build_comment(path, suggestion_start_line, suggestion_end_line,
                                                               markup_suggestion(suggestion)));
                seen.add(seen_key);
            }
            if (own_block && ends_with(path, ".html")) template_blocks.own_lines.add(py::make_tuple(path, start_line));
        }
        comments_with_suggestions.append(build_comment(path, start_line, end_line, py::str("\n\n").attr("join")(bodies)));
    }
    run.cache.clear();
    return template_blocks.without_conflicts(comments_with_suggestions);
}

}  // namespace

void init_review(py::module_ &m) {
    qm::def(
        m, "suggest_fixes",
        [m](qm::typed::Comments comments, qm::typed::Path project_root) -> qm::typed::Records {
            return suggest_fixes(m, comments, project_root);
        },
        py::arg("comments"), py::arg("project_root"),
        "Review comments in, review comments out: one comment per commented file line, led by suggestion blocks "
        "for its fixable messages, plus one comment per other line a fix changes.");
    qm::def(m, "group_comments_by_line", &group_comments_by_line, py::arg("comments"));
    qm::def(m, "build_comment", &build_comment, py::arg("path"), py::arg("start_line"), py::arg("end_line"),
            py::arg("body"));
    qm::def(m, "markup_suggestion", &markup_suggestion, py::arg("suggestion"));
}

}  // namespace suggest
