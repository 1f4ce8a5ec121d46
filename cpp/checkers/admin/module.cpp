/*
 * Importing the extension runs this body once, building the admin-placement checker.
 */
#include "admin.hpp"

PYBIND11_MODULE(admin, m) {
    m.doc() = "Admin placement rule (C5000).";
    admin::init_checker(m);
}
