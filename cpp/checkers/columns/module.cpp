#include "columns.hpp"

PYBIND11_MODULE(columns, m) {
    m.doc() = "Model field rules (C2000-C2011) and their fixes.";
    columns::init_codes(m);
    columns::init_detectors(m);
    columns::init_fixers(m);
    columns::init_checker(m);
    columns::init_registry(m);
}
