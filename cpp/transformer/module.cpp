#include "transformer.hpp"

namespace transformer {

void load_dependencies() {
    for (const char *name : {"pathlib", "astroid", "astroid.transforms"}) pybind11::module_::import(name);
    namespace peer = qm::peer;
    for (auto module : {peer::checker::module, peer::diff::module, peer::helpers::module, peer::suggest::module,
                        peer::meta::module, peer::migrations::module, peer::columns::module, peer::retrieval::module,
                        peer::settings::module, peer::urls::module})
        module();
}

}  // namespace transformer

PYBIND11_MODULE(transformer, m) {
    m.doc() = "Automatic fixes: one source text in memory, or whole project files.";
    transformer::load_dependencies();
    transformer::init_code(m);
    transformer::init_files(m);
}
