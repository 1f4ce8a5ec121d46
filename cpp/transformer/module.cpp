#include "qm/qm.hpp"

PYBIND11_MODULE(transformer, m) {
    m.doc() = "Automatic fixes: one source text in memory, or whole project files.";
}
