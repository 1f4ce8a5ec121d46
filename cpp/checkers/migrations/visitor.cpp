// The fix registry of the migration rules: only the missing reverse code (C8001) has a fix.
#include "migrations.hpp"

namespace migrations {
namespace {

py::object build_transformer_visitor(py::module_ module, py::object message_ids) {
    py::object visitor = HELPER("NodeTransformVisitor")();
    py::object register_transform = visitor.attr("register_transform");
    py::object fix_id = module.attr("Codes").attr("C8001");
    // Sorted, so that a set of ids gives the same registry in every process.
    py::list ids(message_ids);
    ids.attr("sort")();
    for (py::handle id : ids)
        if (id.equal(fix_id))
            register_transform(NODE_CLASS("Call"), module.attr("add_reverse_code"), module.attr("is_missing_reverse"));
    return visitor;
}

}  // namespace

void init_visitor(py::module_ &m) {
    py::module_ module = m;
    m.def(
        "build_transformer_visitor",
        [module](py::object message_ids) { return build_transformer_visitor(module, message_ids); },
        py::arg("message_ids"), "A NodeTransformVisitor holding the migration fixes of the requested message ids.");
}

}  // namespace migrations
