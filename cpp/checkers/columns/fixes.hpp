// The fixes of the model field rules, read by build_transformer_visitor and by the in-memory fixer.
#pragma once
#include "qm/rules.hpp"

namespace columns {

// In the order the ids are tested against each given id.
constexpr qm::FixRow FIXES[] = {
    {"C2000", "Call", "transform_null_to_default_str", "is_null_stringfield"},
    {"C2002", "Call", "transform_redundant_kwargs", "has_redundant_kwargs"},
    {"C2003", "Call", "transform_add_blank_true", "is_missing_blank_true"},
    {"C2006", "Call", "transform_huge_char_field", "is_huge_char_field"},
    {"C2008", "Call", "transform_nullboolean", "is_nullboolean"},
};

// On a line the host asks the fix of (a review suggestion, the whole-file fixer), C2006 takes this detector
// instead: the record was judged against the run's max-charfield-length, which the fixers are not given.
// The in-memory fixer, which fixes what its own lint at the default limit finds, keeps the rule's.
constexpr const char *C2006_LINE_DETECTOR = "is_char_field_with_length";

}  // namespace columns
