/*
 * Runs when Python imports the extension, and fills one module object through successive init
 * calls.
 */
#include "retrieval.hpp"

PYBIND11_MODULE(retrieval, m) {
    m.doc() = "QuerySet rules (C9000-C9003) and their fixes.";
    qm::module_logger(m);
    retrieval::init_detectors(m);
    retrieval::init_fixers(m);
    retrieval::init_checker(m);
    retrieval::init_visitor(m);
}
