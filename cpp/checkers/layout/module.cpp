#include "qm/qm.hpp"

PYBIND11_MODULE(layout, m) {
    m.doc() = "Model layout rules (C3000-C3003).";
}
