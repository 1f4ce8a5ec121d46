// What the file selection leaves out and where it looks, as its caller and the project's [tool.quillmend]
// ask: what each kind of ignore entry matches, which entries of a selection left nothing out, and which
// configured directories name no directory to walk.
#include "meta.hpp"

#include <sys/stat.h>

namespace meta {
namespace {

// The entries that matched a path during the current selection of this thread; null outside one.
thread_local py::set *matched_entries = nullptr;

bool has_wildcard(py::handle entry) {
    for (Py_UCS4 wildcard : {'*', '?', '['}) {
        Py_ssize_t at = PyUnicode_FindChar(entry.ptr(), wildcard, 0, PY_SSIZE_T_MAX, 1);
        if (at == -2) throw py::error_already_set();
        if (at >= 0) return true;
    }
    return false;
}

// Whether `text` matches the shell pattern made of the entry followed by "*". Without wildcard
// characters in the entry that is a prefix test, done without building the pattern.
bool matches_entry_prefix(py::handle text, py::handle entry) {
    if (py::isinstance<py::str>(entry) && !has_wildcard(entry)) {
        Py_ssize_t found = PyUnicode_Tailmatch(text.ptr(), entry.ptr(), 0, PY_SSIZE_T_MAX, -1);
        if (found < 0) throw py::error_already_set();
        return found == 1;
    }
    py::object pattern = entry + py::str("*");
    return QM_IMPORT("fnmatch", "fnmatchcase")(text, pattern).cast<bool>();
}

void remove_all(std::string &text, const std::string &part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The forms of a path (as the walk names it: relative below a directory named relative) that entries are
// compared with.
struct PathForms {
    py::str path;         // "loans/views.py"
    py::str qname;        // without any ".py" or ".html": "loans/views"
    py::str name;         // "views.py"
    py::str module_name;  // the name without its suffix: "views"
    py::str dotted;       // the path without the name's suffix, "." for "/": "loans.views"
    py::list dotted_prefixes;  // the module name up to each of its dots: "conf" of "conf.local"
};

PathForms forms_of(const std::string &path) {
    std::string name = final_name(path);
    std::string stem = name.substr(0, name.size() - suffix_of(name).size());
    std::string qname = path;
    remove_all(qname, ".py");
    remove_all(qname, ".html");
    std::string dotted = path.substr(0, path.size() - suffix_of(name).size());
    for (char &c : dotted)
        if (c == '/') c = '.';
    PathForms forms{fs_text(path), fs_text(qname), fs_text(name), fs_text(stem), fs_text(dotted), py::list()};
    for (auto dot = stem.find('.'); dot != std::string::npos; dot = stem.find('.', dot + 1))
        forms.dotted_prefixes.append(fs_text(stem.substr(0, dot)));
    return forms;
}

// A dotted module name: a text holding "." but no "/" and no wildcard ("loans.views").
bool is_dotted_name(py::handle entry) {
    if (!py::isinstance<py::str>(entry)) return false;
    py::str text = py::reinterpret_borrow<py::str>(entry);
    return text.contains(py::str(".")) && !text.contains(py::str("/")) && !has_wildcard(entry);
}

// Whether one entry leaves out the path: a name, with its suffix or without, or a dotted prefix of the
// name; a dotted module name the path ends with; a path or shell pattern the path begins with, written
// with its suffixes or without. An empty entry names nothing.
bool entry_matches(const PathForms &forms, py::handle entry) {
    if (py::isinstance<py::str>(entry) && py::len(entry) == 0) return false;
    if (forms.qname.equal(entry) || forms.module_name.equal(entry) || forms.name.equal(entry)) return true;
    for (py::handle prefix : forms.dotted_prefixes)
        if (prefix.equal(entry)) return true;
    if (is_dotted_name(entry) &&
        (forms.dotted.equal(entry) ||
         py::cast<bool>(forms.dotted.attr("endswith")(py::str(".") + py::reinterpret_borrow<py::str>(entry)))))
        return true;
    return matches_entry_prefix(forms.qname, entry) || matches_entry_prefix(forms.path, entry);
}

py::object selection_logger() { return logger(); }

}  // namespace

std::string final_name(const std::string &path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == "." ? std::string() : name;
}

std::string suffix_of(const std::string &name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
    return name.substr(dot);
}

bool is_owner_ignored_text(const std::string &path, py::handle ignored_modules) {
    if (py::len(ignored_modules) == 0) return false;
    PathForms forms = forms_of(path);
    bool ignored = false;
    for (py::handle entry : ignored_modules) {
        if (!entry_matches(forms, entry)) continue;
        // Within a selection every entry that matches is noted; elsewhere the first one answers.
        if (!matched_entries) return true;
        ignored = true;
        matched_entries->add(entry);
    }
    return ignored;
}

IgnoreMatches::IgnoreMatches() : saved_(matched_entries) { matched_entries = &matched_; }

IgnoreMatches::~IgnoreMatches() { matched_entries = saved_; }

void IgnoreMatches::warn_unmatched(py::handle entries) const {
    py::list unmatched;
    for (py::handle entry : entries) {
        py::str shown = py::repr(entry);
        if (!matched_.contains(entry) && !unmatched.contains(shown)) unmatched.append(shown);
    }
    if (py::len(unmatched) == 0) return;
    selection_logger().attr("warning")(
        "Ignore entries that leave nothing out of the selection: %s (an entry is a name, a file name, a dotted "
        "module name, a path or a shell pattern).",
        py::str(", ").attr("join")(unmatched));
}

py::list walkable_configured_directories(py::handle directories, const std::string &root, py::handle path_config) {
    py::module_ os = py::module_::import("os");
    py::list kept;
    for (py::handle directory : directories) {
        py::object location = os.attr("path").attr("join")(fs_text(root), directory);
        std::string reason;
        try {
            py::object status = os.attr("stat")(location);
            if (!S_ISDIR(qm::attr(status, QM_NAME("st_mode")).cast<unsigned>())) reason = "it is not a directory";
            else os.attr("scandir")(location).attr("close")();  // a listing the process may not read
        } catch (py::error_already_set &e) {
            if (!qm::matches(e, PyExc_OSError) && !e.matches(PyExc_ValueError)) throw;
            reason = py::str(e.value());
        }
        if (reason.empty()) {
            kept.append(directory);
            continue;
        }
        selection_logger().attr("warning")("Passing over %r of the directories of [tool.quillmend] in %s: %s.",
                                           directory, path_config, reason);
    }
    return kept;
}

}  // namespace meta
