#include "qm/project_files.hpp"

#include "qm/directory_walk.hpp"
#include "qm/errors.hpp"
#include "qm/files.hpp"
#include "qm/names.hpp"
#include "qm/peers.hpp"
#include "qm/run_cache.hpp"


namespace qm {
namespace {
using namespace pybind11::literals;

// The scope's record on the state module: {"root", "files", "cwd", "listed", "warned"} and the stores
// ("store:<name>"), or None.
constexpr const char *SCOPE = "_project_scope";

// The real path of the project root, or None when the value names no path (the entry functions
// check their arguments; a call that gets this far with something else knows no project).
py::object real_root(py::handle project_root) {
    try {
        py::module_ os = py::module_::import("os");
        return QM_IMPORT("os.path", "realpath")(os.attr("fsdecode")(os.attr("fspath")(project_root)));
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        return py::none();
    }
}

// The working directory, or None when it has gone (the named files are then left to the walk).
py::object working_directory() {
    try {
        return QM_IMPORT("os", "getcwd")();
    } catch (py::error_already_set &e) {
        if (!matches(e, PyExc_OSError)) throw;
        return py::none();
    }
}

// Directories that hold no module of the project: hidden ones (version control, tool caches, a
// `.venv`), byte-code caches, JavaScript packages and virtual environments under any name.
bool holds_no_project_module(py::handle entry) {
    py::str name = attr(entry, QM_NAME("name"));
    if (py::cast<bool>(name.attr("startswith")(".")) || name.equal(py::str("__pycache__")) ||
        name.equal(py::str("node_modules")))
        return true;
    py::object marker = QM_IMPORT("os.path", "join")(attr(entry, QM_NAME("path")), "pyvenv.cfg");
    return py::cast<bool>(QM_IMPORT("os.path", "exists")(marker));
}

// A `.py` directory entry that is a regular file inside the root: its real path, else null. The walk
// follows no linked directory, so only a linked file can lead outside.
py::object python_file_path(py::handle root, py::handle entry) {
    py::str name = attr(entry, QM_NAME("name"));
    if (!py::cast<bool>(name.attr("endswith")(".py"))) return py::object();
    py::object path = attr(entry, QM_NAME("path"));
    if (!py::cast<bool>(attr(entry, QM_NAME("is_symlink"))())) {
        if (py::cast<bool>(attr(entry, QM_NAME("is_file"))("follow_symlinks"_a = false))) return path;
        return py::object();
    }
    if (!lies_inside_root(root, path) || !py::cast<bool>(QM_IMPORT("os.path", "isfile")(path))) return py::object();
    return QM_IMPORT("os.path", "realpath")(path);
}

// Adds the Python files below `root` (a real path); a directory that cannot be listed is passed over.
void add_files_below(py::handle root, py::set &found) {
    DirectoryWalk walk(py::reinterpret_borrow<py::object>(root));
    py::object directory;
    py::list entries;
    while (walk.next(directory, entries)) {
        for (py::handle entry : entries) {
            if (entry_is_real_directory(entry)) {
                if (!holds_no_project_module(entry)) walk.enter(attr(entry, QM_NAME("path")));
                continue;
            }
            py::object path = python_file_path(root, entry);
            if (path) found.add(path);
        }
    }
}

// Adds the Python files the scope names (relative to the working directory it was opened in) that
// lie inside the root, by their real paths.
void add_named_files(py::handle record, py::set &found) {
    py::object files = record["files"];
    if (files.is_none() || py::object(record["cwd"]).is_none()) return;
    py::module_ os = py::module_::import("os");
    py::object root = record["root"];
    for (py::handle file : files) {
        py::object path;
        try {
            path = QM_IMPORT("os.path", "join")(record["cwd"], os.attr("fsdecode")(os.attr("fspath")(file)));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_TypeError)) throw;
            continue;  // no path: the run reports it as it does
        }
        if (!py::cast<bool>(path.attr("endswith")(".py")) || !lies_inside_root(root, path)) continue;
        if (py::cast<bool>(QM_IMPORT("os.path", "isfile")(path))) found.add(QM_IMPORT("os.path", "realpath")(path));
    }
}

}  // namespace

ProjectScope::ProjectScope(py::handle project_root, py::handle files) : undone_(state_module(), QM_NAME(SCOPE)) {
    py::dict record;
    record["root"] = real_root(project_root);
    record["files"] = files.is_none() ? py::object(py::none()) : py::object(py::tuple(py::reinterpret_borrow<py::object>(files)));
    record["cwd"] = working_directory();
    record["listed"] = py::none();
    py::object saved = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    // The warnings given belong to the host's call: an inner scope adds to those of the outer one.
    record["warned"] = PyDict_Check(saved.ptr()) ? py::object(saved["warned"]) : py::object(py::set());
    state_module().attr(QM_NAME(SCOPE)) = record;
    saved_ = saved.release().ptr();
}

ProjectScope::~ProjectScope() {
    put_back_attribute(state_module(), QM_NAME(SCOPE), saved_);
    Py_XDECREF(saved_);
}

py::object project_root_of_call() {
    py::object record = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    if (!PyDict_Check(record.ptr())) return py::none();
    return record["root"];
}

py::object project_python_files() {
    py::object record = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    if (!PyDict_Check(record.ptr())) return py::none();
    py::object listed = record["listed"];
    if (!listed.is_none()) return listed;
    py::object root = record["root"];
    if (root.is_none()) return py::none();
    py::set found;
    add_files_below(root, found);
    add_named_files(record, found);
    py::list sorted(found);
    if (PyList_Sort(sorted.ptr()) < 0) throw py::error_already_set();
    record["listed"] = sorted;
    return std::move(sorted);
}

py::object project_scope_store(const char *name) {
    py::object record = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    if (!PyDict_Check(record.ptr())) return py::none();
    py::dict kept = record;
    py::str key(std::string("store:") + name);
    if (!kept.contains(key)) kept[key] = py::dict();
    return kept[key];
}

py::object project_django_series() {
    py::object record = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    if (!PyDict_Check(record.ptr())) return py::none();
    py::dict kept = record;
    if (kept.contains("django_series")) return kept["django_series"];
    py::object root = kept["root"];
    py::object details = root.is_none() ? py::object(py::none()) : peer::dependencies::resolve_django_version()(root);
    py::object series = truthy(details) ? py::object(details["version"]) : py::object(py::none());
    kept["django_series"] = series;
    return series;
}

namespace {

// Whether the current call has given `key` on `logger` already (noting it when not); false outside any
// scope.
bool warned_in_call(py::handle logger, py::handle key) {
    py::object record = attr_or(state_module(), QM_NAME(SCOPE), py::none());
    if (!PyDict_Check(record.ptr())) return false;
    py::tuple entry = py::make_tuple(attr(logger, QM_NAME("name")), key);
    py::set warned = record["warned"];
    if (warned.contains(entry)) return true;
    warned.add(entry);
    return false;
}

}  // namespace

void warn_once_per_call(py::handle logger, py::handle key, py::handle format, py::tuple args) {
    if (!warned_in_call(logger, key)) attr(logger, QM_NAME("warning"))(format, *args);
}

void warn_once_per_call(py::handle logger, py::handle format, py::tuple args) {
    // Keyed by the text the record will show, put together as logging does.
    py::object text = py::reinterpret_borrow<py::object>(format);
    if (py::len(args)) {
        PyObject *formatted = PyNumber_Remainder(format.ptr(), args.ptr());
        if (!formatted) throw py::error_already_set();
        text = py::reinterpret_steal<py::object>(formatted);
    }
    warn_once_per_call(logger, text, format, args);
}

}  // namespace qm
