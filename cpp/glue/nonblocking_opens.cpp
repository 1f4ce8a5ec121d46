#include "qm/nonblocking_opens.hpp"

#include <string>

#include "qm/errors.hpp"
#include "qm/files.hpp"
#include "qm/names.hpp"

namespace qm {
namespace {

constexpr const char *OPEN = "open";

bool is_path(py::handle file) {
    return PyUnicode_Check(file.ptr()) || PyBytes_Check(file.ptr()) || is_instance(file, QM_IMPORT("os", "PathLike"));
}

bool only_reads(py::handle mode) {
    return py::str(mode).cast<std::string>().find_first_of("wax+") == std::string::npos;
}

// open(file, mode, ...), reading a path only if it names a regular file, without waiting to find out.
py::object open_without_waiting(py::object file, py::object mode, py::args args, py::kwargs kwargs) {
    py::handle builtin_open = QM_IMPORT("builtins", "open");
    if (!is_path(file) || !only_reads(mode)) return builtin_open(file, mode, *args, **kwargs);
    py::object fd = open_regular_descriptor(file);
    try {
        return builtin_open(fd, mode, *args, **kwargs);
    } catch (...) {
        try {
            py::module_::import("os").attr("close")(fd);
        } catch (py::error_already_set &) {
        }
        throw;
    }
}

// The stand-in, made once per extension module and kept for the process.
py::handle stand_in() {
    static PyObject *function = [] {
        py::cpp_function made(&open_without_waiting, py::arg("file"), py::arg("mode") = "r");
        return made.release().ptr();
    }();
    return function;
}

}  // namespace

std::vector<const char *> astroid_file_readers() {
    return {"astroid.builder", "astroid.nodes.scoped_nodes.scoped_nodes", "astroid.interpreter._import.spec"};
}

NonBlockingOpens::NonBlockingOpens(const std::vector<const char *> &modules) {
    try {
        for (const char *name : modules) give_stand_in(name);
    } catch (...) {
        // A constructor stopped half way (the host's exception) runs no destructor: what it did is put back.
        take_stand_ins_away();
        throw;
    }
}

void NonBlockingOpens::give_stand_in(const char *name) {
    py::object module;
    try {
        module = py::module_::import(name);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return;  // a library of another shape: left as it is
    }
    if (PyObject_HasAttrString(module.ptr(), OPEN)) return;
    undone_.emplace_back(module, QM_NAME(OPEN));
    if (PyObject_SetAttrString(module.ptr(), OPEN, stand_in().ptr()) < 0) throw py::error_already_set();
    modules_.push_back(std::move(module));
}

void NonBlockingOpens::take_stand_ins_away() noexcept {
    // Runs while an error may be on its way to the host: that error is kept, and nothing here throws.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    for (const py::object &module : modules_)
        if (PyObject_DelAttrString(module.ptr(), OPEN) < 0) PyErr_Clear();
    PyErr_Restore(type, value, trace);
}

NonBlockingOpens::~NonBlockingOpens() { take_stand_ins_away(); }

}  // namespace qm
