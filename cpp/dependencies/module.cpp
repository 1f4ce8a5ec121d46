#include "dependencies.hpp"

namespace {
namespace py = pybind11;

// The modules the functions use, imported now so that a missing one makes loading fail.
void import_dependencies() {
    for (const char *name : {"ast", "itertools", "pathlib", "astroid", "dparse", "dparse.parser",
                             "packaging.requirements"})
        py::module_::import(name);
    qm::peer::meta::module();
}

}  // namespace

PYBIND11_MODULE(dependencies, m) {
    m.doc() = "Django version resolution, default settings of a Django series and the Django project test.";
    import_dependencies();
    dependencies::init_resolution(m);   // dparse_file_types, versions
    dependencies::init_settings(m);     // the default-settings modules, DJANGO_SETTINGS_MAPPING
    dependencies::init_project_test(m);
}
