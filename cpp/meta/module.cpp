#include "meta.hpp"

namespace meta {

py::object logger() { return qm::peer::meta::logger(); }

}  // namespace meta

PYBIND11_MODULE(meta, m) {
    m.doc() =
        "Project discovery and configuration: pyproject.toml, code style, manage.py, settings modules and the "
        "files to check.";
    // The settings readers parse through the shims' evaluation scope and convert with helpers; loading
    // shims here also registers the model transforms before any tree is built.
    qm::peer::helpers::module();
    qm::peer::shims::module();
    qm::register_lazy_type(m, "lazy_sequence");  // the iterator type the searches hand out
    meta::init_config(m);
    meta::init_layout(m);
    meta::init_settings_modules(m);
    meta::init_setting_values(m);
    meta::init_file_selection(m);
}
