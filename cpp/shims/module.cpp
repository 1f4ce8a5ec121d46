#include "qm/qm.hpp"

PYBIND11_MODULE(shims, m) {
    m.doc() = "Inference shims: teach astroid about Django model managers, QuerySet chains and settings files.";
}
