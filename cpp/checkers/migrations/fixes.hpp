// The fixes of the migration rules, read by build_transformer_visitor and by the in-memory fixer.
#pragma once
#include "qm/rules.hpp"

namespace migrations {

constexpr qm::FixRow FIXES[] = {
    {"C8001", "Call", "add_reverse_code", "is_missing_reverse"},
};

}  // namespace migrations
