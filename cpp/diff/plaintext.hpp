// Whole-file plain-text fixes: the fixed text of whitelisted files, one replacement pair at a time.
#pragma once
#include "qm/qm.hpp"

namespace diff {

// FixedFile, ReplacementPair, get_diff_plaintext, get_diff_line_plaintext
void init_plaintext(pybind11::module_ &m);

}  // namespace diff
