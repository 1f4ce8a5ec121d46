// The parts of the templates rule module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace templates {
namespace py = pybind11;

// The start-tag hooks of the elements that load a resource through `src`: one operation under every
// one of these names, the first being its own.
inline constexpr const char *SRC_HOOK_NAMES[] = {
    "visit_element_with_src", "visit_audio", "visit_embed", "visit_img",  "visit_input",
    "visit_script",           "visit_source", "visit_track", "visit_video",
};

// A tokenizer's start-tag callback: calls the member "visit_<tag>" with the attribute pairs, when there is one.
void dispatch_starttag(py::object self, py::str tag, py::object attrs);

void init_checker(py::module_ &m);  // Codes, BaseTemplateChecker and the template checker class
void init_fix(py::module_ &m);      // The static-tag fix: mutators, Visitor, build_transformer_visitor

}  // namespace templates
