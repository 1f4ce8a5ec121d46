// The fix registry of the QuerySet rules: the fixers of the requested message ids, each paired with
// the detector that picks the nodes it rewrites.
#include "fixes.hpp"
#include "retrieval.hpp"

namespace retrieval {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(m, FIXES, "A NodeTransformVisitor holding the QuerySet fixes of the requested message ids.");
}

}  // namespace retrieval
