// The parts of the settings rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include "fixes.hpp"

namespace settings {
namespace py = pybind11;
using namespace pybind11::literals;

// True when `module_node` is the settings module named by `settings_modpath`.
bool is_settings_module(py::handle module_node, py::handle settings_modpath);

// Where the rule `id` is broken in a settings module: the statement to report on, or none.
py::object violation_node(py::handle module_node, const std::string &id);

// The statements remove_node knows how to rewrite.
bool is_hard_coded_secret_key(py::handle node);
bool is_insecure_http_only(py::handle node);

void init_rules(py::module_ &m);        // detectors and fixers
void init_checker(py::module_ &m);      // msgs, Codes and the rule checker
void init_suggestions(py::module_ &m);  // remove_node and build_transformer_visitor

}  // namespace settings
