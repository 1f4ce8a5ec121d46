/*
 * Assembles the `suggest` Python extension: dependencies are declared first, then each init
 * function registers its part on the one module object.
 */
#include "suggest.hpp"
#include "suggestions.hpp"

PYBIND11_MODULE(suggest, m) {
    m.doc() = "Fix suggestions: review comments in, code-review suggestions with formatted replacement code out.";
    namespace peer = qm::peer;
    qm::load_dependencies({"astroid", "black"},
                          {peer::constants::module, peer::helpers::module, peer::meta::module, peer::templates::module,
                           peer::columns::module, peer::settings::module, peer::migrations::module,
                           peer::retrieval::module, peer::urls::module});
    // Needs astroid importable already: it subclasses astroid's `AsStringVisitor` here, and
    // `statement_as_string` later looks that class up on `m`.
    suggest::init_printer(m);
    suggest::init_formatting(m);
    suggest::init_templates(m);
    suggest::init_dispatch(m);
    suggest::init_python_lines(m);
    suggest::init_review(m);
}
