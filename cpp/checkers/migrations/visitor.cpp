// The fix registry of the migration rules: only the missing reverse code (C8001) has a fix.
#include "fixes.hpp"
#include "migrations.hpp"

namespace migrations {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(m, FIXES, "A NodeTransformVisitor holding the migration fixes of the requested message ids.");
}

}  // namespace migrations
