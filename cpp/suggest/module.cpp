#include "qm/qm.hpp"

PYBIND11_MODULE(suggest, m) {
    m.doc() = "Fix suggestions: review comments in, code-review suggestions with formatted replacement code out.";
}
