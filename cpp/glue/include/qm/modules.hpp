// Locating the package's own modules from inside an extension module.
#pragma once
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

#include "qm/names.hpp"

namespace qm {
namespace py = pybind11;

// The package's dotted root, "quillmend.staticanalysis".
std::string package_name();

// Import a module of the package by its path below the package root ("helpers",
// "checkers.columns"). Call it lazily (inside a function) where two modules would otherwise import
// each other while loading. A module calls another through the accessors of qm/peers.hpp, which
// name every such call once; this and QM_PACKAGE_ATTR are what they are built from.
py::module_ import_package_module(const std::string &relative);

// Imports, while a module loads, the libraries and then the modules of the package (peers.hpp
// accessors) that its functions call, each in the order given: a missing one makes the load fail
// with its import error, and the first calls find them loaded.
void load_dependencies(std::initializer_list<const char *> libraries,
                       std::initializer_list<py::module_ (*)()> package_modules = {});

// logging.getLogger("<package>.<relative>"): the logger of a module of the package, by its path
// below the package root, without importing the module.
py::object package_logger(const std::string &relative);

}  // namespace qm

// QM_PACKAGE_ATTR("helpers", "is_model"): an attribute of a module of the package, looked up on first
// use (not at load, so it can name a module loaded later) and kept for the process, once per call site.
#define QM_PACKAGE_ATTR(relative, name)                                                             \
    ([]() -> ::pybind11::handle {                                                                   \
        static std::atomic<PyObject *> value_{nullptr};                                             \
        return ::pybind11::handle(::qm::made_once(value_, [] {                                      \
            return ::pybind11::object(::qm::import_package_module(relative).attr(name)).release().ptr(); \
        }));                                                                                        \
    }())
