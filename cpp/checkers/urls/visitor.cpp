// The fix registry of the URL rules: only the reverse_lazy misuse (C6002) has a fix.
#include "urls.hpp"

namespace urls {

void init_visitor(py::module_ &m) {
    qm::def_transformer_visitor(
        m,
        [](py::module_ &module) -> std::vector<qm::Fix> {
            return {{"C6002", "Call", module.attr("transform_reverse_lazy_to_reverse"),
                     module.attr("is_misusing_reverse_lazy")}};
        },
        "A NodeTransformVisitor holding the URL fixes of the requested message ids.");
}

}  // namespace urls
