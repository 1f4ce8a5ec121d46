#include "qm/project_modules.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"
#include "qm/peers.hpp"
#include "qm/tree_cache.hpp"

#include <string>
#include <vector>

namespace qm {

py::object module_name_in_project(py::handle project_root, py::handle path) {
    try {
        return peer::helpers::module_path_from_file()(path);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    py::module_ os = py::module_::import("os");
    py::module_ os_path = py::module_::import("os.path");
    py::str relative = os_path.attr("relpath")(os.attr("fspath")(path), os.attr("fspath")(project_root));
    py::str stem = os_path.attr("splitext")(relative)[py::int_(0)];
    py::list parts = stem.attr("replace")(os_path.attr("sep"), "/").attr("split")("/");
    if (py::len(parts) > 1 && py::str(parts[py::len(parts) - 1]).equal(py::str("__init__"))) parts.attr("pop")();
    return py::str(".").attr("join")(parts);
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

// The module search roots as resolved directories, each ending with a path separator.
std::vector<std::string> search_directories() {
    std::vector<std::string> directories;
    std::string separator = py::str(QM_IMPORT("os", "sep"));
    for (py::handle entry : py::module_::import("sys").attr("path")) {
        py::object resolved = resolved_entry(entry);
        if (!resolved) continue;
        std::string directory = py::str(resolved);
        if (directory.empty() || directory.back() != separator[0]) directory += separator;
        directories.push_back(directory);
    }
    return directories;
}

bool lies_under_any(const std::string &file, const std::vector<std::string> &directories) {
    for (const std::string &directory : directories)
        if (file.compare(0, directory.size(), directory) == 0) return true;
    return false;
}

// The syntax-tree library keeps every module it builds for the whole process, by module name. A tree
// read from a file that lies under no module search root now (a module of another project that an
// earlier call analysed) would answer for this project's module of the same name: such trees are
// dropped, with what was inferred through them, and so are the library's remembered module look-ups,
// so both are made again from this project's files.
void forget_modules_from_elsewhere() {
    py::handle manager = QM_IMPORT("astroid", "MANAGER");
    py::dict cache = qm::attr(manager, QM_NAME("astroid_cache"));
    std::vector<std::string> directories = search_directories();
    py::handle realpath = QM_IMPORT("os.path", "realpath");
    py::list stale;
    for (auto item : cache) {
        py::object file = qm::attr_or(item.second, QM_NAME("file"), py::none());
        if (!py::isinstance<py::str>(file)) continue;  // built from text or by the library itself
        py::object real = realpath(file);
        if (!lies_under_any(py::str(real), directories)) stale.append(item.first);
    }
    if (stale.empty()) return;
    drop_trees(stale);
    qm::attr(manager, QM_NAME("_mod_file_cache")).attr("clear")();
}

// True when `root` (resolved) is one of the module search roots.
bool is_search_root(py::handle search_path, py::handle root) {
    for (py::handle entry : search_path) {
        py::object resolved = resolved_entry(entry);
        if (resolved && resolved.equal(root)) return true;
    }
    return false;
}

}  // namespace

ProjectSearchRoot::ProjectSearchRoot(py::handle project_root) {
    py::module_ os = py::module_::import("os");
    py::object root = resolved_entry(os.attr("fsdecode")(os.attr("fspath")(project_root)));
    py::object search_path = py::module_::import("sys").attr("path");
    if (root && PyList_Check(search_path.ptr()) && !is_search_root(search_path, root)) {
        if (PyList_Insert(search_path.ptr(), 0, root.ptr()) < 0) throw py::error_already_set();
        added_ = root;
    }
    forget_modules_from_elsewhere();
}

ProjectSearchRoot::~ProjectSearchRoot() {
    if (!added_) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject *search_path = PySys_GetObject("path");  // borrowed
    if (search_path && PyList_Check(search_path)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(search_path); ++i)
            if (PyList_GET_ITEM(search_path, i) == added_.ptr()) {
                if (PySequence_DelItem(search_path, i) < 0) PyErr_Clear();
                break;
            }
    }
    PyErr_Restore(type, value, trace);
}

}  // namespace qm
