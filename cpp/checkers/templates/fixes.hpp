// The fix of the template rules, read by build_transformer_visitor and by the suggestion builder.
#pragma once
#include "qm/rules.hpp"

namespace templates {

// A text fix: when message C7001 is flagged, the module's function hard_coded_static_url_to_static_tag
// rewrites the template text, hard-coded static URLs becoming the static tag; the suggestion builder
// then also adds the `{% load static %}` line the template needs.
constexpr qm::FixRow STATIC_URL_FIX = {"C7001", nullptr, "hard_coded_static_url_to_static_tag", nullptr};

constexpr qm::FixRow FIXES[] = {STATIC_URL_FIX};

}  // namespace templates
