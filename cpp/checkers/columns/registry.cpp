// The fix registry of the model field rules: for a set of flagged ids, the (Call, fixer, detector)
// registrations of the fixable ones.
#include "columns.hpp"
#include "fixes.hpp"

namespace columns {

void init_registry(py::module_ &m) {
    qm::def(
        m, "build_transformer_visitor",
        [m](py::object message_ids) mutable {
            return qm::make_transformer_visitor(m, qm::sorted_ids_by_text(message_ids), FIXES);
        },
        py::arg("message_ids"),
        "The fix registry for the given message ids: one (Call, fixer, detector) registration per fixable id, in id "
        "order.");
}

}  // namespace columns
