#include "qm/qm.hpp"

PYBIND11_MODULE(urls, m) {
    m.doc() = "URL configuration rules (C6001, C6002) and the reverse_lazy fix.";
}
