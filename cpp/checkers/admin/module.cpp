#include "qm/qm.hpp"

PYBIND11_MODULE(admin, m) {
    m.doc() = "Admin placement rule (C5000).";
}
