/*
 * Sets up the Python extension module on import, loading its dependencies before each part defines
 * its names.
 */
#include "transformer.hpp"

PYBIND11_MODULE(transformer, m) {
    m.doc() = "Automatic fixes: one source text in memory, or whole project files.";
    namespace peer = qm::peer;
    // Comes before the init calls because init_files already takes FixedFile and ReplacementPair
    // from the diff peer during import.
    qm::load_dependencies({"pathlib", "astroid", "astroid.transforms"},
                          {peer::checker::module, peer::diff::module, peer::helpers::module, peer::suggest::module,
                           peer::meta::module, peer::migrations::module, peer::columns::module,
                           peer::retrieval::module, peer::settings::module, peer::urls::module});
    transformer::init_code(m);
    transformer::init_files(m);
}
