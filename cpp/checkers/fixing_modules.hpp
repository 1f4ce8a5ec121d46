// The rule modules whose fixes rewrite Python statements, in the one order their fixes run: on each
// node, in the in-memory fixer (transformer.transform_code), and one module after the other on a
// flagged statement, in the suggestions (and through them the review diffs and the whole-file fixer).
// The settings module's fixes, which rewrite the whole settings module and are asked for otherwise
// (the host's noise, the statement rewrites of remove_node), run after these in both places.
#pragma once
#include "qm/qm.hpp"

#include "checkers/columns/fixes.hpp"
#include "checkers/migrations/fixes.hpp"
#include "checkers/retrieval/fixes.hpp"
#include "checkers/urls/fixes.hpp"

namespace checkers {

struct FixingModule {
    pybind11::module_ (*module)();
    qm::Rows<qm::FixRow> fixes;                       // its fixes.hpp table
    pybind11::object (*build_transformer_visitor)();  // its fix registry, looked up at each call
    pybind11::object (*fixable_ids)();                // the constants set of the ids its fixes handle
};

inline const FixingModule STATEMENT_FIXING_MODULES[] = {
    {qm::peer::columns::module, columns::FIXES, qm::peer::columns::build_transformer_visitor,
     qm::peer::constants::TRANSFORMABLE_MODEL_FIELD_RULES},
    {qm::peer::urls::module, urls::FIXES, qm::peer::urls::build_transformer_visitor,
     qm::peer::constants::TRANSFORMABLE_URL_RULES},
    {qm::peer::migrations::module, migrations::FIXES, qm::peer::migrations::build_transformer_visitor,
     qm::peer::constants::TRANSFORMABLE_MIGRATION_RULES},
    {qm::peer::retrieval::module, retrieval::FIXES, qm::peer::retrieval::build_transformer_visitor,
     qm::peer::constants::TRANSFORMABLE_QUERYSET_RULES},
};

}  // namespace checkers
