// The fix of the template rules, read by build_transformer_visitor and by the suggestion builder.
#pragma once

namespace templates {

// A text fix: when message `id` is flagged, the module's function `mutator` rewrites the template text.
struct TextFix {
    const char *id;
    const char *mutator;
};

// Hard-coded static URLs become the static tag; the suggestion builder then also adds the
// `{% load static %}` line the template needs.
constexpr TextFix STATIC_URL_FIX = {"C7001", "hard_coded_static_url_to_static_tag"};

}  // namespace templates
