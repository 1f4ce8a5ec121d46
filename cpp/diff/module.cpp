/*
 * Assembles the `diff` extension module from four init functions.
 */
#include "diff.hpp"
#include "plaintext.hpp"

PYBIND11_MODULE(diff, m) {
    m.doc() = "Before/after numbered-line listings around a flagged line.";
    // Functions registered below call into the helpers and suggest peers.
    qm::load_dependencies({}, {qm::peer::constants::module, qm::peer::helpers::module, qm::peer::suggest::module});
    diff::init_listing(m);
    diff::init_python_diff(m);
    diff::init_html_diff(m);
    diff::init_plaintext(m);
}
