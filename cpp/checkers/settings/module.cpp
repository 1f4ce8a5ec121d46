#include "qm/qm.hpp"

PYBIND11_MODULE(settings, m) {
    m.doc() = "Stands in for the settings rules (C4xxx), a module outside the analyser.";
}
