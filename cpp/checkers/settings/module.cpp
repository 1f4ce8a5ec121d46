/*
 * Builds the Python extension module at import by passing one module object to four registrars
 * that define their names on it.
 */
#include "settings.hpp"

// The first argument must match the extension's file name, or Python's import finds no init
// function.
PYBIND11_MODULE(settings, m) {
    m.doc() =
        "Settings rules (C4xxx).\n\n"
        "Stands in for a module outside the analyser: a small set of security rules on the project's settings "
        "modules, with the checker, detectors, fixers and suggestion hooks that the analyser calls.";
    settings::init_detectors(m);
    settings::init_fixers(m);
    settings::init_checker(m);
    settings::init_suggestions(m);
}
