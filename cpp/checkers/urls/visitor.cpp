// The fix registry of the URL rules: only the reverse_lazy misuse (C6002) has a fix.
#include "fixes.hpp"
#include "urls.hpp"

namespace urls {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(m, FIXES, "A NodeTransformVisitor holding the URL fixes of the requested message ids.");
}

}  // namespace urls
