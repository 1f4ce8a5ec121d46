#include "qm/project_modules.hpp"

#include "qm/errors.hpp"
#include "qm/files.hpp"
#include "qm/names.hpp"
#include "qm/peers.hpp"
#include "qm/tree_cache.hpp"

#include <vector>

namespace qm {

py::list settings_modules_for_fixes(py::handle project_root, py::handle logger) {
    try {
        return py::list(peer::meta::get_settings_files()(project_root));
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        py::object manage = or_else([&] { return py::str(peer::meta::get_manage_file()(project_root)); },
                                    py::str("manage.py"));
        logger.attr("warning")("The fixes know no settings module: %r cannot be read: %s", manage, describe(e));
        return py::list();
    }
}

namespace {

// The directory a sys.path entry stands for, resolved ("" is the working directory); null for an
// entry that names no directory path (not text, or holding a NUL byte).
py::object resolved_entry(py::handle entry) {
    if (!py::isinstance<py::str>(entry)) return py::object();
    try {
        return QM_IMPORT("os.path", "realpath")(py::len(entry) ? entry : py::str("."));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::object();
    }
}

bool is_directory(py::handle path) { return QM_IMPORT("os.path", "isdir")(path).cast<bool>(); }

py::object joined(py::handle directory, const char *name) { return QM_IMPORT("os.path", "join")(directory, name); }

// The resolved directory of the project's manage.py when it lies below the root; null when the root
// holds none (or none that can be found).
py::object manage_directory(py::handle project_root, py::handle root) {
    py::object manage;
    try {
        manage = peer::meta::get_manage_file()(project_root);
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        return py::object();
    }
    py::object directory = resolved_entry(QM_IMPORT("os.path", "dirname")(path_text(manage)));
    if (!directory || directory.equal(root) || !lies_inside_root(root, directory)) return py::object();
    return directory;
}

// The root's `src/` directory when it is one and no package itself; null otherwise.
py::object source_directory(py::handle root) {
    py::object source = joined(root, "src");
    if (!is_directory(source) || QM_IMPORT("os.path", "exists")(joined(source, "__init__.py")).cast<bool>())
        return py::object();
    return resolved_entry(source);
}

// True when `root` (resolved) is one of the module search roots.
bool is_search_root(py::handle search_path, py::handle root) {
    for (py::handle entry : search_path) {
        py::object resolved = resolved_entry(entry);
        if (resolved && resolved.equal(root)) return true;
    }
    return false;
}

// Takes the entries `added` (the very objects) off sys.path, each once; nothing here throws.
void take_off_search_path(py::handle added) {
    for (py::handle entry : added) take_off_sys_list("path", entry);
}

}  // namespace

py::list project_search_roots(py::handle project_root) {
    py::list roots;
    py::object root = resolved_entry(path_text(project_root));
    if (!root) return roots;
    roots.append(root);
    for (py::object directory : {manage_directory(project_root, root), source_directory(root)})
        if (directory && !roots.contains(directory)) roots.append(directory);
    return roots;
}

py::object module_name_in_project(py::handle path) {
    py::module_ os_path = py::module_::import("os.path");
    py::str real = os_path.attr("realpath")(path_text(path));
    py::object directory = os_path.attr("dirname")(real);
    py::list parts;
    parts.append(os_path.attr("splitext")(os_path.attr("basename")(real))[py::int_(0)]);
    // The package base, as the lint engine finds it: up while the directory holds an __init__.py.
    while (os_path.attr("exists")(joined(directory, "__init__.py")).cast<bool>()) {
        py::object parent = os_path.attr("dirname")(directory);
        if (parent.equal(directory)) break;
        parts.insert(0, os_path.attr("basename")(directory));
        directory = parent;
    }
    if (py::len(parts) > 1 && py::str(parts[py::len(parts) - 1]).equal(py::str("__init__"))) parts.attr("pop")();
    return py::str(".").attr("join")(parts);
}

ProjectSearchRoot::ProjectSearchRoot(py::handle project_root, py::object search_roots)
    : scope_(project_root), undone_([added = added_] { take_off_search_path(added); }) {
    if (!search_roots) search_roots = project_search_roots(project_root);
    py::object search_path = py::module_::import("sys").attr("path");
    // A scope whose making fails (the host's signal handler may raise anywhere) is never destroyed: what
    // it added goes here.
    try {
        if (PyList_Check(search_path.ptr())) {
            Py_ssize_t at = 0;
            for (py::handle root : search_roots) {
                if (is_search_root(search_path, root)) continue;
                if (PyList_Insert(search_path.ptr(), at++, root.ptr()) < 0) throw py::error_already_set();
                added_.append(root);
            }
        }
        if (!added_.empty()) {
            std::vector<py::object> roots;
            for (py::handle root : added_) roots.push_back(py::reinterpret_borrow<py::object>(root));
            host_imports_.emplace(roots);
        }
        // Opened inside a call of another project: the trees kept so far are checked against these roots.
        if (!added_.empty()) drop_trees_resolving_elsewhere();
    } catch (...) {
        host_imports_.reset();
        take_off_search_path(added_);
        throw;
    }
}

ProjectSearchRoot::~ProjectSearchRoot() {
    if (added_.empty()) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    take_off_search_path(added_);
    PyErr_Restore(type, value, trace);
}

}  // namespace qm
