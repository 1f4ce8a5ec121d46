// The fixes of the URL rules, read by build_transformer_visitor and by the in-memory fixer.
#pragma once
#include "qm/rules.hpp"

namespace urls {

constexpr qm::FixRow FIXES[] = {
    {"C6002", "Call", "transform_reverse_lazy_to_reverse", "is_misusing_reverse_lazy"},
};

}  // namespace urls
