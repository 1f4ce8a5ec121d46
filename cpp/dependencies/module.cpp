/*
 * Builds the dependencies Python module by having three init functions add their names to one
 * shared module object.
 */
#include "dependencies.hpp"

PYBIND11_MODULE(dependencies, m) {
    m.doc() = "Django version resolution, default settings of a Django series and the Django project test.";
    qm::load_dependencies({"ast", "itertools", "pathlib", "astroid", "dparse", "dparse.parser", "packaging.requirements"},
                          {qm::peer::meta::module});
    dependencies::init_resolution(m);   // dparse_file_types, versions
    dependencies::init_settings(m);     // the default-settings modules, DJANGO_SETTINGS_MAPPING
    // The is_django_repository defined here looks up resolve_django_version on m when called, not
    // now, so that name must stay defined on the module.
    dependencies::init_project_test(m);
}
