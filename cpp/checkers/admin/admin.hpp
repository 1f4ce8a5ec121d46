// The parts of the admin rule module, each defining its names on the module.
#pragma once
#include <utility>
#include <vector>

#include "qm/qm.hpp"

namespace admin {
namespace py = pybind11;

using Hooks = std::vector<std::pair<const char *, py::object>>;

Hooks placement_hooks();            // visit_module, leave_classdef
void init_checker(py::module_ &m);  // Codes and the rule checker class

}  // namespace admin
