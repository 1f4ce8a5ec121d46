#include "urls.hpp"

PYBIND11_MODULE(urls, m) {
    m.doc() = "URL configuration rules (C6001, C6002) and the reverse_lazy fix.";
    // The rules convert routes with Django's own URL resolver: without Django the module does not load.
    pybind11::module_::import("django.urls.resolvers");
    urls::init_detectors(m);
    urls::init_fixers(m);
    urls::init_checker(m);
    urls::init_visitor(m);
}
