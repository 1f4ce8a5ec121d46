// The fixes of the QuerySet rules, read by build_transformer_visitor and by the in-memory fixer. The
// truth tests of a `not` or an `if` ask the detector about the operand or the test.
#pragma once
#include "qm/rules.hpp"

namespace retrieval {

// In the order they are registered for each requested id.
constexpr qm::FixRow FIXES[] = {
    {"C9000", "Call", "transform_queryset_length", "is_queryset_length"},
    {"C9001", "Attribute", "transform_indirect_fk_lookup", "is_indirect_fk_lookup"},
    {"C9002", "Compare", "transform_queryset_exists_compare", "is_inefficient_queryset_exists"},
    {"C9002", "UnaryOp", "transform_queryset_exists_count_unaryop", "is_queryset_count", "operand"},
    {"C9002", "If", "transform_queryset_exists_count_if", "is_queryset_count", "test"},
    {"C9003", "UnaryOp", "transform_queryset_exists_naked_unaryop", "is_queryset", "operand"},
    {"C9003", "If", "transform_queryset_exists_naked_if", "is_queryset", "test"},
};

}  // namespace retrieval
