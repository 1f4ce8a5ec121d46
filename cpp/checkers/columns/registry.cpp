// The fix registry of the model field rules: for a set of flagged ids, the (Call, fixer, detector)
// registrations of the fixable ones.
#include "columns.hpp"
#include "messages.hpp"
#include "services.hpp"

namespace columns {
namespace {

struct Fix {
    const char *id;
    const char *fixer;
    const char *detector;
};

// In the order the ids are tested against each given id.
const Fix FIXES[] = {
    {ids::C2000, "transform_null_to_default_str", "is_null_stringfield"},
    {ids::C2002, "transform_redundant_kwargs", "has_redundant_kwargs"},
    {ids::C2003, "transform_add_blank_true", "is_missing_blank_true"},
    {ids::C2006, "transform_huge_char_field", "is_huge_char_field"},
    {ids::C2008, "transform_nullboolean", "is_nullboolean"},
};

py::object build_transformer_visitor(py::module_ m, py::object message_ids) {
    std::vector<qm::Fix> fixes;
    for (const Fix &fix : FIXES) fixes.push_back({fix.id, "Call", m.attr(fix.fixer), m.attr(fix.detector)});
    return qm::make_transformer_visitor(m, qm::sorted_ids_by_text(message_ids), fixes);
}

}  // namespace

void init_registry(py::module_ &m) {
    qm::def(
        m, "build_transformer_visitor",
        [m](py::object message_ids) { return build_transformer_visitor(m, message_ids); }, py::arg("message_ids"),
        "The fix registry for the given message ids: one (Call, fixer, detector) registration per fixable id, in id "
        "order.");
}

}  // namespace columns
