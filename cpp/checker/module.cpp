#include "qm/qm.hpp"

PYBIND11_MODULE(checker, m) {
    m.doc() = "Lint driver: project runs and snippet checks over the Django rule checkers.";
}
