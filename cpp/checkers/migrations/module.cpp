/*
 * Fills one Python extension module by passing it through four init functions.
 */
#include "migrations.hpp"

PYBIND11_MODULE(migrations, m) {
    m.doc() = "Migration rules (C8000, C8001) and the reverse-code fix.";
    migrations::init_detectors(m);
    migrations::init_fixers(m);
    migrations::init_checker(m);
    migrations::init_visitor(m);
}
