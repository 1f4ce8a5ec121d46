#include "columns.hpp"

PYBIND11_MODULE(columns, m) {
    m.doc() = "Model field rules (C2000-C2011) and their fixes.";
    // The module's logger exists for the host's logging configuration; the rules write nothing to it.
    m.attr("logger") = qm::module_logger(m);
    columns::init_detectors(m);
    columns::init_fixers(m);
    columns::init_checker(m);
    columns::init_visitor(m);
}
