// The fix registry of the migration rules: only the missing reverse code (C8001) has a fix.
#include "migrations.hpp"

namespace migrations {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(
        m,
        [](py::module_ &module) -> std::vector<qm::Fix> {
            return {{"C8001", "Call", module.attr("add_reverse_code"), module.attr("is_missing_reverse")}};
        },
        "A NodeTransformVisitor holding the migration fixes of the requested message ids.");
}

}  // namespace migrations
