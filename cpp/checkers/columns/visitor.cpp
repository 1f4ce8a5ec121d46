// The fix registry of the model field rules: for a set of flagged ids, the (Call, fixer, detector)
// registrations of the fixable ones.
#include "columns.hpp"
#include "fixes.hpp"

#include <string>

namespace columns {
namespace {

void add_line_fix(py::module_ &module, py::handle visitor, const qm::FixRow &row, py::handle) {
    bool any_length = std::string(row.id) == "C2006";
    qm::register_fix(visitor, module, row,
                     any_length ? py::object(module.attr(C2006_LINE_DETECTOR)) : qm::fix_predicate(module, row));
}

}  // namespace

void init_visitor(py::module_ &m) {
    qm::VisitorRecipe recipe;
    recipe.selection = qm::FixSelection::by_id_text;
    recipe.add = add_line_fix;
    qm::def_transformer_visitor(
        m, FIXES,
        "The fix registry for the given message ids: one (Call, fixer, detector) registration per fixable id, in id "
        "order; C2006 fixes a CharField of any max_length, as its record was judged by the run's limit.",
        recipe);
}

}  // namespace columns
