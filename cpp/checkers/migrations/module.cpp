#include "qm/qm.hpp"

PYBIND11_MODULE(migrations, m) {
    m.doc() = "Migration rules (C8000, C8001) and the reverse-code fix.";
}
