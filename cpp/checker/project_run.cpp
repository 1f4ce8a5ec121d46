// The project run: the host's configuration laid over the project's, the Django series the project
// declares, the template checkers and the lint engine over the requested files, and the records
// kept for the requested lines.
#include "project_run.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

constexpr const char *PYTHON_SUFFIX = ".py";
constexpr const char *TEMPLATE_SUFFIX = ".html";
constexpr const char *META_KEY = "META";

// A lint builds large syntax trees that live until the run ends. With the interpreter's default
// first-generation threshold the cyclic collector runs every few hundred allocations and keeps
// walking those trees: about a third of a run's time. While the engine checks, the threshold is
// raised (never lowered); the caller's thresholds come back afterwards. What is checked and every
// record stay the same; cyclic garbage is collected later, at a somewhat higher memory peak.
constexpr long LINT_FIRST_GENERATION_THRESHOLD = 20000;

// The caller's thresholds, or None when they were left alone.
py::object raise_collector_threshold() {
    py::module_ gc = py::module_::import("gc");
    py::tuple saved = gc.attr("get_threshold")();
    long first = saved[0].cast<long>();
    // A threshold of 0 switches collection off: the caller's choice stands.
    if (first <= 0 || first >= LINT_FIRST_GENERATION_THRESHOLD) return py::none();
    py::tuple raised(saved.size());
    for (size_t i = 0; i < saved.size(); ++i) raised[i] = saved[i];
    raised[0] = py::int_(LINT_FIRST_GENERATION_THRESHOLD);
    gc.attr("set_threshold")(*raised);
    return std::move(saved);
}

void restore_collector_threshold(py::handle saved) {
    if (!saved.is_none()) py::module_::import("gc").attr("set_threshold")(*py::reinterpret_borrow<py::tuple>(saved));
}

// The engine's check of the files, with the collector threshold of a lint.
// While it checks, what inference tells about a class is worked out once (qm::RunCaches).
void check_files(py::object linter, py::list files) {
    qm::RunCaches caches;
    py::object saved = raise_collector_threshold();
    try {
        linter.attr("check")("files_or_modules"_a = files);
    } catch (...) {
        restore_collector_threshold(saved);
        throw;
    }
    restore_collector_threshold(saved);
}

py::object logger() { return QM_IMPORT("logging", "getLogger")("quillmend.staticanalysis.checker"); }

using qm::truthy;

bool key_ends_with(py::handle key, const char *suffix) {
    return py::isinstance<py::str>(key) && py::cast<bool>(key.attr("endswith")(suffix));
}

// True when `line` is one of the requested lines of a file (none asks for every line).
bool is_requested_line(py::handle lines, py::handle line) {
    if (lines.is_none()) return true;
    int found = PySequence_Contains(lines.ptr(), line.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// The project's configuration with the caller's laid over it: a key of both keeps its place and
// takes the caller's value.
py::dict merge_config(py::object project_config, py::object config) {
    py::dict merged;
    if (PyDict_Merge(merged.ptr(), project_config.ptr(), 1) < 0) throw py::error_already_set();
    if (!qm::has_attr(config, QM_NAME("keys"))) {
        std::string type_name = py::str(py::type::handle_of(config).attr("__name__"));
        qm::raise(PyExc_TypeError, "'" + type_name + "' object is not a mapping");
    }
    if (PyDict_Merge(merged.ptr(), config.ptr(), 1) < 0) throw py::error_already_set();
    return merged;
}

py::list get_all_message_codes() {
    py::list codes;
    py::object templates = qm::peer::message_templates::module();
    for (py::handle name : QM_IMPORT("builtins", "dir")(templates))
        if (!py::cast<bool>(name.attr("startswith")("__"))) codes.append(name);
    return codes;
}

py::list get_html_messages(py::object files, py::object config) {
    py::list templates;
    for (py::handle key : files)
        if (key_ends_with(key, TEMPLATE_SUFFIX)) templates.append(key);
    py::object linter = qm::peer::checker::module().attr("HtmlLinter")();
    linter.attr("check")(templates);

    py::object disable = config.contains("disable") ? py::object(config["disable"]) : py::object(py::list());
    py::list kept;
    for (py::handle record : linter.attr("messages")) {
        if (!is_requested_line(files[record["path"]], record["line"])) continue;
        if (disable.contains(record["message-id"])) continue;
        kept.append(record);
    }
    return kept;
}

// The record's path relative to the project root, as text. pylint reports the paths it was given
// (relative to the working directory, the project root), or absolute ones.
py::str relative_record_path(py::object path_text, py::object project_root) {
    py::object path = QM_IMPORT("pathlib", "Path")(path_text);
    if (py::cast<bool>(path.attr("is_absolute")())) {
        py::object root = QM_IMPORT("pathlib", "Path")(project_root);
        for (py::object base : {root, root.attr("absolute")(), root.attr("resolve")()}) {
            try {
                return py::str(path.attr("relative_to")(base));
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_ValueError)) throw;
            }
        }
    }
    return py::str(path);
}

// The requested lines of the Python file a record names: the entry under its key, or under the key
// that names the same file in another spelling ("./app/x.py"). Records of files that were not
// requested are not kept.
bool find_requested_lines(py::dict python_files, py::dict normalised_keys, py::str path, py::object &lines) {
    if (python_files.contains(path)) {
        lines = python_files[path];
        return true;
    }
    py::object normal = QM_IMPORT("os.path", "normpath")(path);
    if (normalised_keys.contains(normal)) {
        lines = python_files[normalised_keys[normal]];
        return true;
    }
    return false;
}

py::list get_python_messages(py::object project_root, py::object files, py::object django_version,
                             py::object config, py::object jobs) {
    py::module_ checker = qm::peer::checker::module();
    py::object linter = checker.attr("create_linter")("linter_class"_a = checker.attr("Linter"), "jobs"_a = jobs);
    // A module file outside the root (through "..", an absolute path, a symbolic link) is not read:
    // it comes back as a record saying so.
    linter.attr("quillmend_project_root") = project_root;
    py::object set_option = linter.attr("set_option");
    for (auto item : py::dict(config)) {
        if (py::str(item.first).equal(py::str("directories"))) continue;
        set_option(item.first, item.second);
    }
    set_option("django-version", django_version);
    set_option("settings-files", py::list(qm::peer::meta::get_settings_files()(project_root)));
    set_option("root-urlconf", qm::peer::meta::get_root_urlconf()(linter.attr("config").attr("settings_files")));

    py::dict python_files;
    py::dict normalised_keys;
    for (auto item : py::dict(files)) {
        if (!key_ends_with(item.first, PYTHON_SUFFIX)) continue;
        python_files[item.first] = item.second;
        normalised_keys[QM_IMPORT("os.path", "normpath")(item.first)] = item.first;
    }
    check_files(linter, py::list(python_files));

    py::list records = linter.attr("reporter").attr("messages");
    py::object log = logger();
    for (py::handle record : records)
        if (py::str(record["type"]).equal(py::str("fatal"))) log.attr("error")("Fatal message: %s", record);

    py::set known(checker.attr("get_all_message_codes")());
    py::list kept;
    for (py::handle record : records) {
        if (!known.contains(record["message-id"])) continue;
        py::str path = relative_record_path(record["path"], project_root);
        record["path"] = path;
        py::object lines;
        if (!find_requested_lines(python_files, normalised_keys, path, lines)) continue;
        if (is_requested_line(lines, record["line"])) kept.append(record);
    }
    return kept;
}

// The series of the run: the one the project's dependency files ask for, else the caller's default,
// with a warning when the project asks for Django releases outside the supported series.
py::object django_version_of_run(py::object project_root, py::object default_django_version) {
    py::object details = qm::peer::dependencies::resolve_django_version()(project_root);
    if (truthy(details)) return details["version"];
    py::object outside = qm::peer::dependencies::django_requirement_outside_series()(project_root);
    if (!outside.is_none()) {
        py::list versions = qm::peer::dependencies::versions();
        logger().attr("warning")(
            "The project's %s asks for Django %s, outside the series with default settings (%s to %s): the project "
            "is checked as Django %s.",
            outside["path"], outside["specs"], versions[0], versions[py::len(versions) - 1], default_django_version);
    }
    return default_django_version;
}

py::list get_messages(py::object project_root, py::object files, py::object default_django_version,
                      py::object config, py::object jobs) {
    // The settings modules manage.py names are found along the module search roots, the root among them.
    qm::ProjectSearchRoot search_root(project_root);
    // The files are linted as they are now, whatever an earlier call built from them.
    qm::CurrentTrees trees;
    py::module_ checker = qm::peer::checker::module();
    py::dict merged = merge_config(qm::peer::meta::get_toml_config()(project_root), config);
    logger().attr("debug")("Using config: %s\n", merged);

    py::object version = django_version_of_run(project_root, default_django_version);

    // A template key that leads outside the project root is refused before any template is read.
    for (py::handle key : files)
        if (key_ends_with(key, TEMPLATE_SUFFIX)) qm::require_inside_root(project_root, key, "template");
    py::list html = checker.attr("get_html_messages")("files"_a = files, "config"_a = merged);
    py::list python = checker.attr("get_python_messages")("project_root"_a = project_root, "files"_a = files,
                                                         "config"_a = merged, "django_version"_a = version,
                                                         "jobs"_a = jobs);
    py::list result;
    result.attr("extend")(python);
    result.attr("extend")(html);
    if (files.contains(META_KEY)) result.attr("extend")(checker.attr("get_meta_messages")(project_root));
    return result;
}

}  // namespace

void init_project_run(py::module_ &m) {
    qm::def(m, "get_all_message_codes", &get_all_message_codes,
            "The known message ids: the names of message_templates that do not begin with '__'.");
    qm::def(m, "get_html_messages", &get_html_messages, py::arg("files"), py::arg("config") = py::dict(),
            "Template records of the requested lines, less the disabled ids.");
    qm::def(m, "get_python_messages", &get_python_messages, py::arg("project_root"), py::arg("files"),
            py::arg("django_version"), py::arg("config") = py::dict(), py::arg("jobs") = 0,
            "Lint records of the requested lines of the Python files, with project-relative paths.");
    qm::def(m, "get_messages", &get_messages, py::arg("project_root"), py::arg("files"),
            py::arg("default_django_version") = "3.2", py::arg("config") = py::dict(), py::arg("jobs") = 0,
            "Project run: the records of the Python files, then those of the templates, then the "
            "Django-version record when FileRanges holds the key META.");
}

}  // namespace checker
