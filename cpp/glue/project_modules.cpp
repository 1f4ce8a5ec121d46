#include "qm/project_modules.hpp"

#include "qm/errors.hpp"
#include "qm/modules.hpp"
#include "qm/names.hpp"

namespace qm {

py::object module_name_in_project(py::handle project_root, py::handle path) {
    try {
        return import_package_module("helpers").attr("module_path_from_file")(path);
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

}  // namespace

ProjectSearchRoot::ProjectSearchRoot(py::handle project_root) {
    py::module_ os = py::module_::import("os");
    py::object root = resolved_entry(os.attr("fsdecode")(os.attr("fspath")(project_root)));
    py::object search_path = py::module_::import("sys").attr("path");
    if (!root || !PyList_Check(search_path.ptr())) return;
    for (py::handle entry : search_path) {
        py::object resolved = resolved_entry(entry);
        if (resolved && resolved.equal(root)) return;
    }
    if (PyList_Insert(search_path.ptr(), 0, root.ptr()) < 0) throw py::error_already_set();
    added_ = root;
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
