#include "qm/qm.hpp"

PYBIND11_MODULE(retrieval, m) {
    m.doc() = "QuerySet rules (C9000-C9003) and their fixes.";
}
