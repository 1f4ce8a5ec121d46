// The arguments of a project run, checked before any work: a wrong kind of argument would otherwise
// be read as something else without a word (a list of files as a mapping, a missing root as an empty
// project).
#include "project_run.hpp"

#include <string>

namespace checker {

namespace {

std::string type_name(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

bool is_mapping(py::handle value) { return qm::is_instance(value, QM_IMPORT("collections.abc", "Mapping")); }

}  // namespace

void check_run_arguments(py::object project_root, py::object files, py::object config) {
    qm::require_project_root(project_root, "project_root");
    if (!is_mapping(files))
        qm::raise(PyExc_TypeError, "files must be a mapping of file paths (relative to the project root) to the "
                                   "lines to report, or None for every line; not " + type_name(files));
    // The paths are text: a key of another kind (a path object) would name no file of the run.
    for (py::handle key : files)
        if (!py::isinstance<py::str>(key))
            qm::raise(PyExc_TypeError, "files must have str keys (file paths, or \"META\"), not " + type_name(key) +
                                           " " + py::repr(key).cast<std::string>());
    if (!is_mapping(config))
        qm::raise(PyExc_TypeError, "config must be a mapping of option names to values, not " + type_name(config));
}

}  // namespace checker
