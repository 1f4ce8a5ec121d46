// Locating the package's own modules from inside an extension module.
#pragma once
#include <pybind11/pybind11.h>

#include <string>

namespace qm {
namespace py = pybind11;

// The package's dotted root, "quillmend.staticanalysis".
std::string package_name();

// Import a module of the package by its path below the package root ("helpers",
// "checkers.columns"). Call it lazily (inside a function) where two modules would otherwise import
// each other while loading. A module calls another through the accessors of qm/peers.hpp, which
// name every such call once; this and QM_PACKAGE_ATTR are what they are built from.
py::module_ import_package_module(const std::string &relative);

}  // namespace qm

// QM_PACKAGE_ATTR("helpers", "is_model"): an attribute of a module of the package, looked up on first
// use (not at load, so it can name a module loaded later) and kept for the process, once per call site.
#define QM_PACKAGE_ATTR(relative, name)                                                             \
    ([]() -> ::pybind11::handle {                                                                   \
        static PyObject *value_ =                                                                   \
            ::pybind11::object(::qm::import_package_module(relative).attr(name)).release().ptr();   \
        return ::pybind11::handle(value_);                                                          \
    }())
