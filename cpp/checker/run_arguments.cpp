// The arguments of a project run, checked before any work: a wrong kind of argument would otherwise
// be read as something else without a word (a list of files as a mapping, a missing root as an empty
// project).
#include "project_run.hpp"

#include <string>

namespace checker {

void check_run_arguments(py::object project_root, py::object files, py::object config, py::object jobs,
                         py::object default_django_version) {
    qm::require_project_root(project_root, "project_root");
    if (!qm::is_mapping(files))
        qm::raise(PyExc_TypeError, "files must be a mapping of file paths (relative to the project root) to the "
                                   "lines to report, or None for every line; not " + qm::type_name(files));
    // The paths are text: a key of another kind (a path object) would name no file of the run.
    for (py::handle key : files)
        if (!py::isinstance<py::str>(key))
            qm::raise(PyExc_TypeError, "files must have str keys (file paths, or \"META\"), not " + qm::type_name(key) +
                                           " " + qm::shown(key));
    if (!qm::is_mapping(config))
        qm::raise(PyExc_TypeError, "config must be a mapping of option names to values, not " + qm::type_name(config));
    for (py::handle key : config)
        if (!py::isinstance<py::str>(key))
            qm::raise(PyExc_TypeError, "config must have str keys (option names), not " + qm::type_name(key) + " " +
                                           qm::shown(key));
    if (!PyLong_Check(jobs.ptr()) || PyBool_Check(jobs.ptr()))
        qm::raise_wrong_kind("jobs", "an int (at most that many worker processes; 0 or 1 lints in this process)", jobs);
    if (!py::isinstance<py::str>(default_django_version))
        qm::raise_wrong_kind("default_django_version", "a Django series (a str such as \"3.2\")", default_django_version);
}

}  // namespace checker
