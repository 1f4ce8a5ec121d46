#include "qm/qm.hpp"

PYBIND11_MODULE(dependencies, m) {
    m.doc() = "Django version resolution, default settings of a Django series and the Django project test.";
}
