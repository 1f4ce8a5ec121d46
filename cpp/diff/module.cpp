#include "qm/qm.hpp"

PYBIND11_MODULE(diff, m) {
    m.doc() = "Before/after numbered-line listings around a flagged line.";
}
