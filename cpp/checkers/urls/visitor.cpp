// The fix registry of the URL rules: only the reverse_lazy misuse (C6002) has a fix.
#include "urls.hpp"

namespace urls {
namespace {

py::object build_transformer_visitor(py::module_ module, py::object message_ids) {
    py::object visitor = HELPER("NodeTransformVisitor")();
    py::object register_transform = visitor.attr("register_transform");
    py::object fix_id = module.attr("Codes").attr("C6002");
    py::list ids(message_ids);
    ids.attr("sort")();
    for (py::handle id : ids)
        if (id.equal(fix_id))
            register_transform(NODE_CLASS("Call"), module.attr("transform_reverse_lazy_to_reverse"),
                               module.attr("is_misusing_reverse_lazy"));
    return visitor;
}

}  // namespace

void init_visitor(py::module_ &m) {
    py::module_ module = m;
    m.def(
        "build_transformer_visitor",
        [module](py::object message_ids) { return build_transformer_visitor(module, message_ids); },
        py::arg("message_ids"), "A NodeTransformVisitor holding the URL fixes of the requested message ids.");
}

}  // namespace urls
