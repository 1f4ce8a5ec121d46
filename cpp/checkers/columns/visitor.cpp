// The fix registry of the model field rules: for a set of flagged ids, the (Call, fixer, detector)
// registrations of the fixable ones.
#include "columns.hpp"
#include "fixes.hpp"

namespace columns {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(
        m, FIXES,
        "The fix registry for the given message ids: one (Call, fixer, detector) registration per fixable id, in id "
        "order.",
        {qm::FixSelection::by_id_text});
}

}  // namespace columns
