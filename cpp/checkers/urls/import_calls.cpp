// What the project calls while its modules are imported: the functions it calls and the classes it
// makes instances of at module level or in class bodies, in any of its modules. Code that runs then (a
// menu item's constructor, run by a navigation module's list of items) cannot call `reverse`: the URL
// configuration is not loaded yet.
//
// The question concerns the whole project, not the module being checked, and is asked about a few
// names per run. Parsing every module of a project costs several percent of a run, so only the files
// whose text holds what a use of the name is written with are parsed, with Python's own parser (no
// inference), and of those only the code that runs on import is read: module level and class bodies,
// with the decorators, default values and annotations of functions, not their bodies. The texts are
// read once per run; a file's reading is kept for the process with the text it was worked out from, and
// worked out again once the file holds another text, so a long-running host that edits files gets
// answers about what is on disk, however its times look (two writes of the same size within one tick of
// the modification time). The answers depend on the project's files alone, never on which modules a
// worker process happens to check.
//
// Functions and classes are matched by the names written where they are used (their own name, the
// name an import gives them, the attribute of a module), not by inference: a function or class of the
// same name elsewhere in the project counts as the one asked about. That errs towards "runs at import",
// which keeps a finding (and a fix that would break start-up) away rather than make one.
#include "urls.hpp"

#include <string>
#include <vector>

namespace urls {
namespace {

bool is_kind(py::handle node, py::handle kind) { return Py_TYPE(node.ptr()) == reinterpret_cast<PyTypeObject *>(kind.ptr()); }

// The name a class or callee is written with: `Name`, `module.Name`, `Name[...]`; null otherwise.
py::object written_name(py::handle expression) {
    if (is_kind(expression, QM_IMPORT("ast", "Name"))) return qm::attr(expression, QM_NAME("id"));
    if (is_kind(expression, QM_IMPORT("ast", "Attribute"))) return qm::attr(expression, QM_NAME("attr"));
    if (is_kind(expression, QM_IMPORT("ast", "Subscript"))) return written_name(qm::attr(expression, QM_NAME("value")));
    return py::object();
}

// What one module's import-time code does, in the names it writes.
struct ImportTimeCode {
    py::set calls;      // the callees' names
    py::list classes;   // (class name, [its bases' names]) of the classes it defines
    py::dict aliases;   // local name -> imported name, of `from ... import name as local`
};

// Reads the code that runs while the module `tree` is imported (a walk with a work list: an
// expression may nest deeper than the C++ stack allows).
void read_import_time_code(py::handle tree, ImportTimeCode &code) {
    std::vector<py::object> pending{py::reinterpret_borrow<py::object>(tree)};
    auto push_all = [&pending](py::handle nodes) {
        for (py::handle node : nodes) pending.push_back(py::reinterpret_borrow<py::object>(node));
    };
    while (!pending.empty()) {
        py::object node = pending.back();
        pending.pop_back();
        if (node.is_none()) continue;
        bool is_function = is_kind(node, QM_IMPORT("ast", "FunctionDef")) || is_kind(node, QM_IMPORT("ast", "AsyncFunctionDef"));
        if (is_function || is_kind(node, QM_IMPORT("ast", "ClassDef")))
            for (py::handle decorator : qm::attr(node, QM_NAME("decorator_list"))) {
                py::object name = written_name(decorator);  // `@name` calls it
                if (name) code.calls.add(name);
            }
        if (is_function) {
            push_all(qm::attr(node, QM_NAME("decorator_list")));
            pending.push_back(qm::attr(node, QM_NAME("args")));
            pending.push_back(qm::attr(node, QM_NAME("returns")));
            continue;
        }
        if (is_kind(node, QM_IMPORT("ast", "Lambda"))) {
            pending.push_back(qm::attr(node, QM_NAME("args")));
            continue;
        }
        if (is_kind(node, QM_IMPORT("ast", "ClassDef"))) {
            py::list bases;
            for (py::handle base : qm::attr(node, QM_NAME("bases"))) {
                py::object name = written_name(base);
                if (name) bases.append(name);
            }
            code.classes.append(py::make_tuple(qm::attr(node, QM_NAME("name")), bases));
        } else if (is_kind(node, QM_IMPORT("ast", "Call"))) {
            py::object name = written_name(qm::attr(node, QM_NAME("func")));
            if (name) code.calls.add(name);
        } else if (is_kind(node, QM_IMPORT("ast", "ImportFrom"))) {
            for (py::handle alias : qm::attr(node, QM_NAME("names"))) {
                py::object local = qm::attr(alias, QM_NAME("asname"));
                if (!local.is_none()) code.aliases[local] = qm::attr(alias, QM_NAME("name"));
            }
            continue;
        }
        push_all(QM_IMPORT("ast", "iter_child_nodes")(node));
    }
}

// The names as written, and the imported names the aliases among them stand for.
py::set with_imported_names(py::handle names, const py::dict &aliases) {
    py::set resolved;
    for (py::handle name : names) {
        resolved.add(name);
        if (aliases.contains(name)) resolved.add(aliases[name]);
    }
    return resolved;
}

// A module's reading: (callee names, [(class name, base names)]), aliases resolved. A text that does
// not parse reads as nothing (the lint reports the syntax error on its own).
py::tuple read_module(py::handle text) {
    ImportTimeCode code;
    try {
        read_import_time_code(qm::parse_python(text), code);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return py::make_tuple(py::set(), py::list());
    }
    py::list classes;
    for (py::handle entry : code.classes) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
        classes.append(py::make_tuple(pair[0], with_imported_names(pair[1], code.aliases)));
    }
    return py::make_tuple(with_imported_names(code.calls, code.aliases), classes);
}

// One project file as the current run (or question, outside a run) read it: (path, text).
constexpr int PATH = 0, TEXT = 1;

// What was read of the project's files in this process, by path: (text, reading). It holds the files
// of the project last asked about only. Deliberately leaked (see qm/names.hpp).
py::dict reading_store() {
    static PyObject *store = PyDict_New();
    if (!store) throw py::error_already_set();
    return py::reinterpret_borrow<py::dict>(store);
}

// The files as they are now; one that cannot be read is left out. The store forgets other files.
py::list read_sources(py::handle files) {
    py::list sources;
    py::set paths;
    for (py::handle path : files) {
        try {
            sources.append(py::make_tuple(path, qm::read_and_close(qm::open_regular_file(path, "rb"))));
            paths.add(path);
        } catch (py::error_already_set &e) {
            if (!qm::matches(e, PyExc_OSError)) throw;
        }
    }
    py::dict store = reading_store();
    for (py::handle path : py::list(store))
        if (!paths.contains(path)) PyDict_DelItem(store.ptr(), path.ptr());
    return sources;
}

// The store of the open run, else of the call's project scope (a call's fixes): the project's files
// are read once in either.
py::object answers_store(const char *name) {
    py::object cache = qm::run_cache(name);
    return cache.is_none() ? qm::project_scope_store(name) : cache;
}

// The project's files as read, once per run or call; None when the call knows no project.
py::object project_sources() {
    py::object files = qm::project_python_files();
    if (files.is_none()) return py::none();
    py::object cache = answers_store("urls_project_sources");
    if (!cache.is_none() && cache.contains("sources")) return cache["sources"];
    py::list sources = read_sources(files);
    if (!cache.is_none()) cache["sources"] = sources;
    return std::move(sources);
}

// A file's reading, worked out again when the file holds another text than the one it was worked out
// from. The text is read at every run anyway: comparing it costs less than parsing it, and no
// timestamp can hide an edit from it.
py::tuple reading_of(py::handle source) {
    py::dict store = reading_store();
    py::object path = source[py::int_(PATH)];
    py::object text = source[py::int_(TEXT)];
    if (store.contains(path)) {
        py::tuple known = store[path];
        if (py::object(known[0]).equal(text)) return known[1];
    }
    py::tuple reading = read_module(text);
    store[path] = py::make_tuple(text, reading);
    return reading;
}

bool mentions_any(py::handle text, const std::vector<py::object> &needles) {
    for (const py::object &needle : needles)
        if (qm::contains(text, needle)) return true;
    return false;
}

// The texts a file that uses `name` must hold. A class is used by its name (an instance, a base of a
// subclass, an import under another name); a function is called (`name(`, `module.name(`), applied as a
// decorator or imported under another name.
std::vector<py::object> needles_for(py::handle name, bool is_class) {
    std::string text = py::str(name);
    std::vector<std::string> forms{text};
    if (!is_class) forms = {text + "(", text + " (", text + " as ", "@" + text};
    std::vector<py::object> needles;
    for (const std::string &form : forms) needles.push_back(py::bytes(form));
    return needles;
}

// Whether a file of `sources` calls `name` while it is imported, or, for a class, a class that derives
// from it (at any remove). A file is read only when its text holds what such a use is written with.
bool called_in(py::handle sources, py::handle name, bool is_class) {
    py::set names;
    names.add(name);
    std::vector<py::object> frontier{py::reinterpret_borrow<py::object>(name)};
    std::vector<py::tuple> readings;
    py::set examined;  // indices of the files read
    while (!frontier.empty()) {
        std::vector<py::object> needles;
        for (const py::object &wanted : frontier)
            for (py::object needle : needles_for(wanted, is_class)) needles.push_back(needle);
        frontier.clear();
        Py_ssize_t index = 0;
        for (py::handle source : sources) {
            py::int_ at(index++);
            if (examined.contains(at) || !mentions_any(source[py::int_(TEXT)], needles)) continue;
            examined.add(at);
            readings.push_back(reading_of(source));
        }
        if (!is_class) break;
        for (const py::tuple &reading : readings)
            for (py::handle entry : reading[1]) {
                py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
                if (names.contains(pair[0])) continue;
                for (py::handle base : pair[1])
                    if (names.contains(base)) {
                        names.add(pair[0]);
                        frontier.push_back(pair[0]);
                        break;
                    }
            }
    }
    for (const py::tuple &reading : readings)
        for (py::handle callee : reading[0])
            if (names.contains(callee)) return true;
    return false;
}

}  // namespace

bool project_calls_at_import(py::handle name, bool is_class) {
    py::object answers = answers_store("urls_project_calls_at_import");
    py::tuple key = py::make_tuple(name, py::bool_(is_class));
    if (!answers.is_none() && answers.contains(key)) return qm::truthy(answers[key]);
    bool answer = false;
    py::object sources = project_sources();
    // The parser warns about the texts it reads (invalid escapes, say): that is not the host's business.
    if (!sources.is_none()) qm::without_warning(PyExc_Warning, "", [&] { answer = called_in(sources, name, is_class); });
    if (!answers.is_none()) answers[key] = py::bool_(answer);
    return answer;
}

}  // namespace urls
