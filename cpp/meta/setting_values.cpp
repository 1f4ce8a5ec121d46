// Two Django settings read from the project's settings files without importing them: STATIC_URL
// (for the template fixes) and ROOT_URLCONF (for the URL rules of a project run).
#include "meta.hpp"

#include <functional>
#include <set>
#include <string>

namespace meta {
using namespace pybind11::literals;

namespace {

// The modules a settings module imports everything from, by name; none when it cannot be found.
py::list star_imports_of(py::handle modpath) {
    py::object path = qm::or_else([&] { return file_from_dotted_modpath(modpath); }, py::object());
    return path && !path.is_none() ? star_imported_modules(path, modpath) : py::list();
}

// The first value `read` gives for a module of the settings modules as Django loads them: each named
// module, then the modules it imports everything from (`from .base import *`), depth first, each once;
// null when none gives one.
py::object first_in_settings(py::handle settings_files, const std::function<py::object(py::handle)> &read) {
    std::set<std::string> seen;
    std::function<py::object(py::handle)> visit = [&](py::handle modpath) -> py::object {
        if (!seen.insert(py::str(modpath)).second) return py::object();
        py::object value = read(modpath);
        if (value) return value;
        for (py::handle imported : star_imports_of(modpath)) {
            value = visit(imported);
            if (value) return value;
        }
        return py::object();
    };
    for (py::handle modpath : settings_files) {
        py::object value = visit(modpath);
        if (value) return value;
    }
    return py::object();
}

py::object to_value(py::handle node) {
    return qm::peer::helpers::astroid_node_to_value()(node);
}

py::object get_static_url_from_source(py::object source) {
    py::object tree = build_settings_module(source);
    if (!qm::binds(tree, "STATIC_URL")) return py::none();
    py::object node = tree["STATIC_URL"];  // the earliest binding
    // A value imported from another module is followed once.
    if (qm::is_instance(node, QM_IMPORT("astroid.nodes", "ImportFrom")))
        node = node.attr("do_import_module")()["STATIC_URL"];
    py::object value = to_value(node);
    if (py::isinstance<py::str>(value)) return value;
    return py::none();
}

py::object get_static_url_setting(py::object project_root, py::object fallback) {
    // The settings modules are found along the project's module search roots.
    qm::ProjectSearchRoot search_root(project_root);
    qm::CurrentTrees trees;  // the settings files as they are now
    try {
        // A failure to read a settings module ends the search here, with one record.
        py::object value = first_in_settings(settings_modules(project_root, false), [](py::handle modpath) {
            py::object found = get_static_url_from_source(read_text(file_from_dotted_modpath(modpath)));
            return py::bool_(found) ? found : py::object();
        });
        if (value) return value;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        qm::log_exception(logger(), "Failed to get STATIC_URL from settings.", e);
    }
    return fallback;
}

py::object get_root_urlconf_from_source(py::object source, py::object path) {
    py::kwargs build;
    build["modname"] = "settings";
    build["path"] = path;
    py::object tree = build_settings_module(source, build);
    if (!qm::binds(tree, "ROOT_URLCONF")) return py::none();
    py::object value;
    try {
        value = to_value(tree["ROOT_URLCONF"]);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_AttributeError)) throw;
        return py::none();
    }
    if (py::isinstance<py::str>(value)) return value;
    return py::none();
}

// ROOT_URLCONF of one settings module, or none. Files that do not mention it are not parsed.
py::object root_urlconf_of(py::handle modpath) {
    py::object path = file_from_dotted_modpath(modpath);
    py::object source = read_text(path);
    if (!py::bool_(source) || !source.attr("__contains__")("ROOT_URLCONF").cast<bool>()) return py::none();
    return get_root_urlconf_from_source(source, path);
}

py::object get_root_urlconf(py::object settings_files) {
    py::object value = first_in_settings(settings_files, [](py::handle modpath) -> py::object {
        try {
            py::object found = root_urlconf_of(modpath);
            return py::bool_(found) ? found : py::object();
        } catch (py::error_already_set &e) {
            if (!qm::is_ordinary_error(e)) throw;
            // One settings module that cannot be resolved, read or parsed must not end the project
            // run: it is reported and the next one is tried.
            logger().attr("warning")("Failed to read ROOT_URLCONF from settings module \"%s\": %s: %s", modpath,
                                     e.type().attr("__name__"), e.value());
            return py::object();
        }
    });
    return value ? value : py::none();
}

}  // namespace

void init_setting_values(py::module_ &m) {
    qm::def(m, "get_static_url_from_source", &get_static_url_from_source, py::arg("source"));
    qm::def(m, "get_static_url_setting", &get_static_url_setting, py::arg("project_root"),
            py::arg("default") = "/static/");
    qm::def(m, "get_root_urlconf", &get_root_urlconf, py::arg("settings_files"));
    qm::def(m, "get_root_urlconf_from_source", &get_root_urlconf_from_source, py::arg("source"), py::arg("path"));
}

}  // namespace meta
