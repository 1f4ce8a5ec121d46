#include "suggest.hpp"
#include "suggestions.hpp"

namespace suggest {

void load_dependencies() {
    for (const char *name : {"astroid", "black"}) pybind11::module_::import(name);
    namespace peer = qm::peer;
    for (auto module : {peer::constants::module, peer::helpers::module, peer::meta::module, peer::templates::module,
                        peer::columns::module, peer::settings::module, peer::migrations::module,
                        peer::retrieval::module, peer::urls::module})
        module();
}

}  // namespace suggest

PYBIND11_MODULE(suggest, m) {
    m.doc() = "Fix suggestions: review comments in, code-review suggestions with formatted replacement code out.";
    suggest::load_dependencies();
    suggest::init_printer(m);
    suggest::init_formatting(m);
    suggest::init_templates(m);
    suggest::init_dispatch(m);
    suggest::init_python_lines(m);
    suggest::init_review(m);
}
