// The default Django settings of each supported series, and a module's settings as a mapping.
#include "dependencies.hpp"

namespace dependencies {
namespace {

constexpr const char *SETTINGS_MODULES[][2] = {
    {"1.11", "django_1_11"}, {"2.0", "django_2_0"}, {"2.1", "django_2_1"}, {"2.2", "django_2_2"},
    {"3.0", "django_3_0"},   {"3.1", "django_3_1"}, {"3.2", "django_3_2"},
};
constexpr const char *FALLBACK_SERIES = "3.2";

// Default member filter of module_to_dict: omit private names and names that are not upper-case
// (str.isupper: at least one cased letter and no lower-case one).
bool is_not_setting_name(py::str name) {
    if (py::cast<bool>(name.attr("startswith")("_"))) return true;
    return !py::cast<bool>(name.attr("isupper")());
}

py::dict module_to_dict(py::object module, py::object omittable) {
    py::dict result;
    for (py::handle name : py::module_::import("builtins").attr("dir")(module)) {
        int omit = PyObject_IsTrue(omittable(name).ptr());
        if (omit < 0) throw py::error_already_set();
        if (omit) continue;
        result[name] = py::getattr(module, name);
    }
    return result;
}

}  // namespace

void init_settings(py::module_ &m) {
    py::dict mapping;
    for (const auto &entry : SETTINGS_MODULES)
        mapping[entry[0]] = qm::peer::library_default_settings::series(entry[1]);
    m.attr("DJANGO_SETTINGS_MAPPING") = mapping;

    py::object default_omittable = py::cpp_function(&is_not_setting_name, py::name("is_not_setting_name"),
                                                    py::arg("name"));
    qm::def(
        m, "module_to_dict",
        [default_omittable](qm::typed::Module module, qm::typed::NamePredicate omittable) -> qm::typed::Settings {
            return module_to_dict(module, omittable.is_none() ? default_omittable : omittable);
        },
        py::arg("module"), py::arg_v("omittable", default_omittable, "is_not_setting_name"),
        "The members of `module` that `omittable(name)` does not omit, by name; by default its upper-case "
        "public members.");
    qm::def(
        m, "get_default_django_settings",
        [m](qm::typed::Text version) -> qm::typed::Module {
            py::dict table = m.attr("DJANGO_SETTINGS_MAPPING");
            // A dict lookup would raise TypeError for an unhashable value; any other value falls back.
            if (py::isinstance<py::str>(version) && table.contains(version)) return table[version];
            return table[py::str(FALLBACK_SERIES)];
        },
        py::arg("version"),
        "The default-settings module of a Django series; the 3.2 one for any other value.");
}

}  // namespace dependencies
