#include "qm/qm.hpp"

PYBIND11_MODULE(columns, m) {
    m.doc() = "Model field rules (C2000-C2011) and their fixes.";
}
