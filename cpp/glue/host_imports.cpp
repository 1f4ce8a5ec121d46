#include "qm/host_imports.hpp"

#include <algorithm>

#include "qm/names.hpp"
#include "qm/pyclass.hpp"
#include "qm/run_cache.hpp"

namespace qm {
namespace {

constexpr const char *FINDER_CLASS = "_ImportsPastProjectRoots";

py::handle path_finder() { return QM_IMPORT("importlib.machinery", "PathFinder"); }

// The real path of a path given as text ("" is the working directory); null for anything else (not
// text, a NUL byte, a name no file system path can hold).
py::object real_entry_path(py::handle path) {
    if (!PyUnicode_Check(path.ptr())) return py::object();
    try {
        return QM_IMPORT("os.path", "realpath")(PyUnicode_GET_LENGTH(path.ptr()) ? path : py::str("."));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::object();
    }
}

// `path` is `directory` or lies below it (both real paths).
bool lies_in(py::handle path, py::handle directory) {
    if (path.equal(directory)) return true;
    py::str below = directory.attr("endswith")(QM_IMPORT("os", "sep")).cast<bool>()
                        ? py::reinterpret_borrow<py::str>(directory)
                        : py::str(directory) + py::str(QM_IMPORT("os", "sep"));
    Py_ssize_t found = PyUnicode_Tailmatch(path.ptr(), below.ptr(), 0, PY_SSIZE_T_MAX, -1);
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// Whether the real path `path` belongs to the project: it lies in one of the finder's roots, and in
// no directory of the host that lies deeper (a virtual environment of the host kept below the root).
bool located_in_project(py::handle finder, py::handle path) {
    Py_ssize_t depth = -1;
    for (py::handle root : attr(finder, QM_NAME("roots")))
        if (lies_in(path, root)) depth = std::max(depth, PyUnicode_GET_LENGTH(root.ptr()));
    if (depth < 0) return false;
    for (py::handle directory : attr(finder, QM_NAME("host_directories")))
        if (PyUnicode_GET_LENGTH(directory.ptr()) > depth && lies_in(path, directory)) return false;
    return true;
}

// located_in_project for a search path entry or a module's location, answered once per call.
bool from_project(py::handle finder, py::handle path) {
    if (!PyUnicode_Check(path.ptr())) return false;
    py::dict answers = attr(finder, QM_NAME("answers"));
    PyObject *known = PyDict_GetItemWithError(answers.ptr(), path.ptr());
    if (known) return known == Py_True;
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object real = real_entry_path(path);
    bool answer = real && located_in_project(finder, real);
    answers[path] = py::bool_(answer);
    return answer;
}

// Whether a ModuleSpec would load a file of the project (or make a namespace package of it).
bool loads_from_project(py::handle finder, py::handle spec) {
    if (truthy(attr_or(spec, QM_NAME("has_location"), py::bool_(false))) &&
        from_project(finder, attr(spec, QM_NAME("origin"))))
        return true;
    py::object locations = attr_or(spec, QM_NAME("submodule_search_locations"), py::none());
    if (locations.is_none()) return false;
    for (py::handle location : locations)
        if (from_project(finder, location)) return true;
    return false;
}

// The ModuleSpec the finders behind `finder` give for `name` along the search path entries `kept` (those that
// are not the project's); null when none gives one. A finder other than the path finder is asked as the
// import system asks it, and its answer passed over when it loads from the project.
py::object spec_past_project(py::handle finder, py::handle name, py::handle path, py::handle kept, py::handle target) {
    py::list finders(py::module_::import("sys").attr("meta_path"));
    bool behind = false;
    for (py::handle other : finders) {
        if (!behind) {
            behind = other.is(finder);
            continue;
        }
        py::object spec;
        if (other.is(path_finder())) {
            spec = attr(path_finder(), QM_NAME("find_spec"))(name, kept, target);
        } else {
            py::object find_spec = attr_or(other, QM_NAME("find_spec"), py::none());
            if (find_spec.is_none()) continue;  // a finder of the old protocol, which the import system asks itself
            spec = find_spec(name, path, target);
        }
        if (!spec.is_none() && !loads_from_project(finder, spec)) return spec;
    }
    return py::object();
}

py::object find_spec(py::object self, py::object name, py::object path, py::object target) {
    py::object entries = path.is_none() ? py::object(py::module_::import("sys").attr("path")) : path;
    py::list kept;
    bool passed_over = false;
    for (py::handle entry : py::list(entries)) {
        if (from_project(self, entry))
            passed_over = true;
        else
            kept.append(entry);
    }
    if (!passed_over) return py::none();  // the host's own search: the finders behind answer it
    py::object spec = spec_past_project(self, name, path, kept, target);
    if (spec) return spec;
    // Only the project has it: its ModuleSpec, for the look-ups that read where a module lies, with this finder
    // as the loader, which loads nothing.
    py::object found = attr(path_finder(), QM_NAME("find_spec"))(name, path, target);
    if (found.is_none()) return found;
    py::object refused = QM_IMPORT("copy", "copy")(found);
    refused.attr("loader") = self;
    return refused;
}

// The import of a module only the project has fails as it would outside the call.
py::object refuse(py::object self, py::object spec) {
    py::object name = attr(spec, QM_NAME("name"));
    py::object error = py::reinterpret_borrow<py::object>(PyExc_ModuleNotFoundError)(
        py::str("No module named {!r}").format(name), "name"_a = name);
    PyErr_SetObject(PyExc_ModuleNotFoundError, error.ptr());
    throw py::error_already_set();
}

// The finder's class, made once for the process and kept on the state module (each extension module
// links its own copy of this glue).
py::object finder_class() {
    py::object kept = attr_or(state_module(), QM_NAME(FINDER_CLASS), py::none());
    if (!kept.is_none()) return kept;
    py::dict ns;
    ns["__doc__"] = "While the package's call runs, imports past the analysed project's module search roots.";
    ns["find_spec"] = method("find_spec", &find_spec, py::arg("self"), py::arg("fullname"), py::arg("path") = py::none(),
                             py::arg("target") = py::none());
    ns["create_module"] = method("create_module", &refuse, py::arg("self"), py::arg("spec"));
    ns["exec_module"] = method(
        "exec_module", [](py::object self, py::object module) { return refuse(self, attr(module, QM_NAME("__spec__"))); },
        py::arg("self"), py::arg("module"));
    return make_class(state_module(), FINDER_CLASS, py::make_tuple(py::reinterpret_borrow<py::object>(
                                                                       reinterpret_cast<PyObject *>(&PyBaseObject_Type))),
                      ns);
}

}  // namespace

void take_off_sys_list(const char *name, py::handle item) {
    PyObject *list = PySys_GetObject(name);  // borrowed
    if (!list || !PyList_Check(list)) return;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
        if (PyList_GET_ITEM(list, i) == item.ptr()) {
            if (PySequence_DelItem(list, i) < 0) PyErr_Clear();
            return;
        }
}

ImportsPastProjectRoots::ImportsPastProjectRoots(const std::vector<py::object> &roots) {
    py::object meta_path = py::module_::import("sys").attr("meta_path");
    if (!PyList_Check(meta_path.ptr())) return;
    py::list project_roots, host_directories;
    for (const py::object &root : roots) project_roots.append(root);
    for (py::handle entry : py::module_::import("sys").attr("path")) {
        py::object real = real_entry_path(entry);
        if (real && !project_roots.contains(real) && !host_directories.contains(real)) host_directories.append(real);
    }
    py::object finder = finder_class()();
    finder.attr("roots") = py::tuple(project_roots);
    finder.attr("host_directories") = py::tuple(host_directories);
    finder.attr("answers") = py::dict();
    undone_.emplace([finder] { take_off_sys_list("meta_path", finder); });  // in a child forked meanwhile
    if (PyList_Insert(meta_path.ptr(), 0, finder.ptr()) < 0) throw py::error_already_set();
    finder_ = std::move(finder);
}

ImportsPastProjectRoots::~ImportsPastProjectRoots() {
    if (!finder_) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    take_off_sys_list("meta_path", finder_);
    PyErr_Restore(type, value, trace);
}

}  // namespace qm
