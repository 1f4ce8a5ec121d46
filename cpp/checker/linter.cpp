// The lint engine's linter as the driver runs it: the syntax-error text, the "quillmend:" suppression
// comments, a progress display around each check, and one log line and one progress step per module.
#include "checker.hpp"

#include <algorithm>

namespace checker {
namespace {
using namespace pybind11::literals;

constexpr const char *PRODUCT_WORD = "quillmend";
constexpr const char *PRODUCT_PRAGMA = "quillmend:";
constexpr const char *ENGINE_PRAGMA = "pylint:";

py::handle py_linter() { return QM_IMPORT("pylint.lint", "PyLinter"); }

py::object make_file_item(py::module_ &m) {
    py::object item = QM_IMPORT("collections", "namedtuple")("FileItem", py::make_tuple("name", "filepath", "modpath"),
                                                               "module"_a = m.attr("__name__"));
    m.attr("FileItem") = item;
    return item;
}

py::object make_ignore_old_style_string_formatting(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "Text whose `%` operator gives back the text itself, whatever the arguments.";
    ns["__mod__"] = qm::method("__mod__", [](py::object self, py::object) { return self; }, py::arg("self"),
                               py::arg("args"));
    return qm::make_class(m, "ignore_old_style_string_formatting", py::make_tuple(py::type::of(py::str())), ns);
}

// A copy of the engine's own message table with a fixed text for syntax errors: the engine's detail
// (which quotes the offending source) never reaches the records. The entry keeps its items after the
// third (the message scope), without which every syntax error would be rejected by the engine. The
// engine's table itself stays as it is, for every other user of the engine in the process.
py::dict linter_msgs(py::object ignore_formatting) {
    py::dict msgs = py::reinterpret_steal<py::dict>(PyDict_Copy(py_linter().attr("msgs").ptr()));
    if (!msgs) throw py::error_already_set();
    py::tuple base_entry = msgs["E0001"];
    py::list entry;
    entry.append(ignore_formatting(py::str("Syntax Error")));
    entry.append("syntax-error");
    entry.append("Used when a syntax error is raised for a module.");
    for (size_t i = 3; i < base_entry.size(); ++i) entry.append(base_entry[i]);
    msgs["E0001"] = py::tuple(entry);
    return msgs;
}

// Every "quillmend:" of a comment mentioning the product becomes the engine's own pragma marker, in
// the token's text and in its physical line (which may also hold a string literal).
py::object process_tokens(py::object self, py::list tokens) {
    py::handle comment = QM_IMPORT("tokenize", "COMMENT");
    for (size_t i = 0; i < tokens.size(); ++i) {
        py::object token = tokens[i];
        if (!qm::attr(token, QM_NAME("type")).equal(comment)) continue;
        py::str text = qm::attr(token, QM_NAME("string"));
        if (!text.contains(PRODUCT_WORD)) continue;
        py::object line = qm::attr(token, QM_NAME("line"));
        tokens[i] = token.attr("_replace")("string"_a = text.attr("replace")(PRODUCT_PRAGMA, ENGINE_PRAGMA),
                                           "line"_a = line.attr("replace")(PRODUCT_PRAGMA, ENGINE_PRAGMA));
    }
    return py_linter().attr("process_tokens")(self, tokens);
}

// The engine's check inside an entered progress display. On a terminal the display stands in for the
// host's standard output and error while it shows: a child forked meanwhile from another thread gets
// the host's own back.
py::object check_with_progress(py::object self, py::object files_or_modules) {
    py::module_ sys = py::module_::import("sys");
    qm::UndoneInForkedChild undone_stdout(sys, QM_NAME("stdout")), undone_stderr(sys, QM_NAME("stderr"));
    within(new_progress_display(), [&](py::object progress) {
        size_t count = py::len(files_or_modules);
        self.attr("progress") = progress;
        self.attr("_analyzed_modules") = py::set();
        self.attr("progress_task") = progress.attr("add_task")(
            py::str("[blue]Analyzing " + std::to_string(count) + " files... "), "total"_a = count);
        check_in_search_roots(self, files_or_modules);
    });
    return py::none();
}

// The engine enters each module twice (once to build its tree, once to lint it), and in a parallel
// run once more in the parent: the log line and the progress step come with the first entry only.
// A copy of the linter in a worker process carries no display and only takes the engine's step.
bool first_entry(py::object self, py::object modname, py::object filepath) {
    py::object seen = qm::attr_or(self, QM_NAME("_analyzed_modules"), py::none());
    if (seen.is_none() || qm::attr_or(self, QM_NAME("progress"), py::none()).is_none()) return false;
    py::tuple key = py::make_tuple(modname, filepath);
    if (py::reinterpret_borrow<py::set>(seen).contains(key)) return false;
    seen.attr("add")(key);
    return true;
}

py::object set_current_module(py::object self, py::object modname, py::object filepath) {
    bool first = first_entry(self, modname, filepath);
    if (first)
        this_module().attr("logger").attr("debug")("Analyzing %s", py::bool_(filepath) ? filepath : modname);
    py_linter().attr("set_current_module")(self, modname, filepath);
    if (first) self.attr("progress").attr("update")(self.attr("progress_task"), "advance"_a = 1);
    return py::none();
}

// The engine's parser reports what it cannot parse by raising ArgumentError, instead of writing
// to standard error and ending the process; the instance's own `error` is taken off again after each
// parse, so that the linter still pickles for worker processes.
class RaisingParser {
  public:
    explicit RaisingParser(py::object parser) : parser_(std::move(parser)) {
        parser_.attr("error") = py::cpp_function(
            [](py::object message) {
                py::handle argument_error = QM_IMPORT("argparse", "ArgumentError");
                qm::raise(argument_error, argument_error(py::none(), message));
            },
            py::arg("message"));
    }
    ~RaisingParser() {
        if (PyObject_DelAttrString(parser_.ptr(), "error") != 0) PyErr_Clear();
    }
    RaisingParser(const RaisingParser &) = delete;
    RaisingParser &operator=(const RaisingParser &) = delete;

  private:
    py::object parser_;
};

// Whether the engine's parser, reading the text of a value after the option's name on its command
// line, takes it for an option of its own, as argparse does: a text that begins with "-", other than
// "-" alone, a negative number, or a text holding a space.
bool reads_as_option(const std::string &text) {
    if (text.size() < 2 || text[0] != '-' || text.find(' ') != std::string::npos) return false;
    std::string number = text.substr(1);
    auto point = number.find('.');
    std::string whole = number.substr(0, point), fraction = point == std::string::npos ? "" : number.substr(point + 1);
    auto digits = [](const std::string &part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    bool negative_number = point == std::string::npos ? !whole.empty() && digits(whole)
                                                      : !fraction.empty() && digits(whole) && digits(fraction);
    return !negative_number;
}

// The engine reads an option's value as its command line would, and its parser ends the process
// (SystemExit) on a value it refuses: an int option given "abc", a value it reads as another option
// ("-x"). Here a refused value is a ValueError that names the option and the value, whoever gave it
// (the host, the project's files). A value read as an option is refused before the parser sees it:
// "-h" printed the whole usage text on the host's standard output, "--jobs=64" set another option.
py::object set_option(py::object self, py::object name, py::object value, py::args args, py::kwargs kwargs) {
    py::object text = QM_IMPORT("pylint.config.utils", "_parse_rich_type_value")(value);
    if (reads_as_option(py::bytes(text.attr("encode")("utf-8", "surrogatepass"))))
        qm::raise(PyExc_ValueError, refused_option_text(name, value, "it would read the value as an option"));
    try {
        RaisingParser parser(qm::attr(self, QM_NAME("_arg_parser")));
        py_linter().attr("set_option")(self, name, value, *args, **kwargs);
    } catch (py::error_already_set &e) {
        if (!e.matches(QM_IMPORT("argparse", "ArgumentError")) && !e.matches(PyExc_SystemExit)) throw;
        std::string detail = e.matches(PyExc_SystemExit) ? "" : py::str(e.value()).cast<std::string>();
        qm::raise_from(PyExc_ValueError, refused_option_text(name, value, detail), e);
    }
    return py::none();
}

// Pickled for the engine's worker processes. The entered display (console, locks) stays behind, and
// so does the reporter with its output stream (which need not pickle): a worker sets a collecting
// reporter of its own as soon as it has loaded the copy, and hands its messages back to this one.
py::object getstate(py::object self) {
    py::dict state = py::reinterpret_steal<py::dict>(PyDict_Copy(self.attr("__dict__").ptr()));
    for (const char *name : {"progress", "progress_task", "reporter"})
        if (state.contains(name)) PyDict_DelItemString(state.ptr(), name);
    return state;
}

}  // namespace

std::string refused_option_text(py::handle name, py::handle value, const std::string &detail) {
    std::string text = "the lint engine refuses the value " + qm::shown(value) + " of the option " + qm::shown(name);
    return detail.empty() ? text : text + " (" + detail + ")";
}

void init_linter(py::module_ &m) {
    make_file_item(m);
    py::object ignore_formatting = make_ignore_old_style_string_formatting(m);

    py::dict ns;
    ns["__doc__"] = "The lint engine's linter with the driver's syntax-error text, suppression comments and progress.";
    ns["msgs"] = linter_msgs(ignore_formatting);
    ns["process_tokens"] = qm::method("process_tokens", &process_tokens, py::arg("self"), py::arg("tokens"));
    ns["check"] = qm::method("check", &check_with_progress, py::arg("self"), py::arg("files_or_modules"));
    ns["set_current_module"] = qm::method("set_current_module", &set_current_module, py::arg("self"),
                                          py::arg("modname"), py::arg("filepath") = py::none());
    ns["set_option"] = qm::method("set_option", &set_option, py::arg("self"), py::arg("optname"), py::arg("value"));
    ns["__getstate__"] = qm::method("__getstate__", &getstate, py::arg("self"));
    add_unchecked_module_members(ns);
    add_module_check_members(ns);
    qm::make_class(m, "Linter", py::make_tuple(py_linter()), ns);
}

}  // namespace checker
