// The project run: the host's configuration laid over the project's, the Django series the project
// declares, the template checkers and the lint engine over the requested files, and the records
// kept for the requested lines.
#include "project_run.hpp"

#include "checker.hpp"

#include <optional>

namespace checker {
namespace {
using namespace pybind11::literals;

constexpr const char *PYTHON_SUFFIX = ".py";
constexpr const char *TEMPLATE_SUFFIX = ".html";
constexpr const char *META_KEY = "META";
// The host's paths that are read relative to the working directory, as the messages about them say.
constexpr const char *KEYS = "the paths of `files`";

// A lint builds large syntax trees that live until the run ends. With the interpreter's default
// first-generation threshold the cyclic collector runs every few hundred allocations and keeps
// walking those trees: about a third of a run's time. While the engine checks, the threshold is
// raised (never lowered); the caller's thresholds come back afterwards. What is checked and every
// record stay the same; cyclic garbage is collected later, at a somewhat higher memory peak. The middle
// generation is collected during the check as the host has it collected (qm::host_collector_thresholds).
constexpr long LINT_FIRST_GENERATION_THRESHOLD = 20000;

// The caller's thresholds, or None when they were left alone.
py::object raise_collector_threshold() {
    py::module_ gc = py::module_::import("gc");
    py::tuple saved = gc.attr("get_threshold")();
    long first = saved[0].cast<long>();
    // A threshold of 0 switches collection off: the caller's choice stands.
    if (first <= 0) return py::none();
    py::list during(saved);
    if (first < LINT_FIRST_GENERATION_THRESHOLD) during[0] = py::int_(LINT_FIRST_GENERATION_THRESHOLD);
    py::tuple host = qm::host_collector_thresholds();
    if (during.size() > 1 && host.size() > 1) during[1] = host[1];
    if (py::tuple(during).equal(saved)) return py::none();
    gc.attr("set_threshold")(*during);
    return std::move(saved);
}

void restore_collector_threshold(py::handle saved) {
    if (!saved.is_none()) py::module_::import("gc").attr("set_threshold")(*py::reinterpret_borrow<py::tuple>(saved));
}

// The engine's check of the files, with the collector threshold of a lint.
// While it checks, what inference tells about a class is worked out once (qm::RunCaches).
void check_files(py::object linter, py::list files) {
    qm::RunCaches caches;
    py::handle get_threshold = QM_IMPORT("gc", "get_threshold");
    qm::UndoneInForkedChild collector(QM_IMPORT("gc", "set_threshold"), py::tuple(get_threshold()));
    py::object saved = raise_collector_threshold();
    try {
        linter.attr("check")("files_or_modules"_a = files);
    } catch (...) {
        restore_collector_threshold(saved);
        throw;
    }
    restore_collector_threshold(saved);
}

py::object logger() { return qm::peer::checker::logger(); }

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
py::dict merge_config(py::dict project_config, py::dict config) {
    py::dict merged;
    if (PyDict_Merge(merged.ptr(), project_config.ptr(), 1) < 0) throw py::error_already_set();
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

// Each record of a file that could not be checked at all (a module or a template that cannot be read,
// an engine failure), as a line on the driver's logger.
void log_fatal_records(py::handle records) {
    py::object log = logger();
    for (py::handle record : records)
        if (py::str("fatal").equal(record["type"]))
            log.attr("error")("Fatal message %s (%s) on %s: %s", record["message-id"], record["symbol"], record["path"],
                              record["message"]);
}

// The path of a file inside the project root relative to the root, as text; any other path as it
// is. pylint reports a file by its path relative to the working directory where it can, else by
// its absolute path, whatever the key that named it.
py::str relative_record_path(py::object path_text, py::object project_root) {
    py::object path = QM_IMPORT("pathlib", "Path")(path_text);
    py::object absolute = QM_IMPORT("pathlib", "Path")(QM_IMPORT("os.path", "abspath")(path_text));
    py::object root = QM_IMPORT("pathlib", "Path")(project_root);
    for (py::object base : {root, root.attr("absolute")(), root.attr("resolve")()}) {
        try {
            return py::str(absolute.attr("relative_to")(base));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;
        }
    }
    return py::str(path);
}

// The name under which a file's requested lines are kept: its path below the project root, for a
// key relative to the working directory (the project root) or an absolute one inside the root, in
// its normal spelling ("./app/x.py" and "/root/app/x.py" are "app/x.py"); any other key as it is.
py::object file_name_in_run(py::object key, py::object project_root) {
    return QM_IMPORT("os.path", "normpath")(relative_record_path(key, project_root));
}

// A Python file of a project run is named relative to the working directory (or by an absolute path).
// Where the working directory is not the project root (a host that serves several projects from threads
// has one working directory for them all), a relative key may lead outside the root: it is not read, and
// its record (F0001) says so and why, whether or not a file is there (the call's one warning about
// relative keys read elsewhere names the working directory: warn_when_keys_are_read_elsewhere).
void explain_keys_read_elsewhere(py::list records, py::list keys, py::object project_root) {
    py::dict texts;  // the name in the run of each such key -> the text of its record
    for (py::handle key : keys) {
        std::string note = qm::working_directory_note(project_root, key, KEYS);
        if (note.empty() || qm::lies_inside_root(project_root, key)) continue;
        texts[file_name_in_run(py::reinterpret_borrow<py::object>(key), project_root)] =
            py::str("The analysed path {!r} lies outside the project root{}.").format(key, py::str(note));
    }
    if (texts.empty()) return;
    for (py::handle record : records) {
        if (!py::str("F0001").equal(record["message-id"])) continue;
        py::object name = file_name_in_run(py::object(record["path"]), project_root);
        if (texts.contains(name)) record["message"] = texts[name];
    }
}

// A record whose id message_templates has no text for is dropped: the host could not render it. For an
// id that a rule module registers (`rule_ids`, the id-to-symbol store) that is a text gone missing, and the
// id is named in a warning, once a run (`warned` holds the ids named so far). The engine's own messages
// without a text (an unknown id in a `pylint:` comment, say) are left out by design, silently.
void warn_unworded(py::handle id, py::handle rule_ids, py::set &warned) {
    if (!qm::contains(rule_ids, id) || warned.contains(id)) return;
    warned.add(id);
    logger().attr("warning")("Dropping the records of message %s: message_templates has no text for it.", id);
}

// Every line any of two requests asks for (None asks for every line).
py::object both_requests(py::object earlier, py::object later) {
    if (earlier.is_none() || later.is_none()) return py::none();
    py::list lines(earlier);
    for (py::handle line : later) lines.append(line);
    return std::move(lines);
}

// The Python files or the templates of a run: the keys to check, one per file, and the requested
// lines of each file by its name in the run. A file named by several keys (relative and absolute,
// say) is checked once, for every line any of them asks for.
struct RequestedFiles {
    py::list keys;
    py::dict lines;
};

RequestedFiles requested_files(py::object files, py::object project_root, const char *suffix) {
    RequestedFiles requested;
    for (auto item : py::dict(files)) {
        if (!key_ends_with(item.first, suffix)) continue;
        py::object name = file_name_in_run(py::reinterpret_borrow<py::object>(item.first), project_root);
        py::object lines = py::reinterpret_borrow<py::object>(item.second);
        if (requested.lines.contains(name)) {
            requested.lines[name] = both_requests(requested.lines[name], lines);
            continue;
        }
        requested.keys.append(item.first);
        requested.lines[name] = lines;
    }
    return requested;
}

// An option whose value the project's own files give (its settings modules, their ROOT_URLCONF): one
// the engine refuses ("-x" names no module) is named in a warning and the option keeps its default.
void set_project_option(py::handle set_option, const char *name, py::object value) {
    try {
        set_option(name, value);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        logger().attr("warning")("Not using the project's %s: %s.", name, e.value());
    }
}

// The template records of the requested lines, less the disabled ids, each with the template's path
// below the project root (the working directory when none is given), as the Python records have.
py::list get_html_messages(py::object files, py::object config, py::object project_root) {
    if (project_root.is_none()) project_root = py::str(".");
    RequestedFiles requested = requested_files(files, project_root, TEMPLATE_SUFFIX);
    py::object linter = qm::peer::checker::module().attr("HtmlLinter")();
    linter.attr("check")(requested.keys);

    log_fatal_records(linter.attr("messages"));
    py::object disable = config.contains("disable") ? py::object(config["disable"]) : py::object(py::list());
    py::list kept;
    for (py::handle record : linter.attr("messages")) {
        py::str path = relative_record_path(record["path"], project_root);
        py::object name = QM_IMPORT("os.path", "normpath")(path);
        if (!requested.lines.contains(name) || !is_requested_line(requested.lines[name], record["line"])) continue;
        if (disable.contains(record["message-id"])) continue;
        record["path"] = path;
        kept.append(record);
    }
    return kept;
}

py::list get_python_messages(py::object project_root, py::object files, py::object django_version,
                             py::object config, py::object jobs) {
    py::module_ checker = qm::peer::checker::module();
    RequestedFiles requested = requested_files(files, project_root, PYTHON_SUFFIX);
    // The files checked belong to the project, whatever directories they lie in.
    qm::ProjectScope project(project_root, requested.keys);
    py::object workers = workers_for(jobs, requested.keys.size());
    py::object linter = checker.attr("create_linter")("linter_class"_a = checker.attr("Linter"), "jobs"_a = workers);
    // A module file outside the root (through "..", an absolute path, a symbolic link) is not read:
    // it comes back as a record saying so.
    linter.attr("quillmend_project_root") = project_root;
    py::object set_option = linter.attr("set_option");
    bool configured_jobs = false;
    for (auto item : py::dict(config)) {
        if (py::str(item.first).equal(py::str("directories"))) continue;
        set_option(item.first, item.second);
        configured_jobs = configured_jobs || py::str(item.first).equal(py::str("jobs"));
    }
    // The engine's own option stands in for the argument, and gets the same share of files per worker
    // (`{"jobs": 64}` forked 64 workers for 10 files).
    if (configured_jobs)
        set_option("jobs", workers_for(linter.attr("config").attr("jobs"), requested.keys.size()));
    set_option("django-version", django_version);
    set_project_option(set_option, "settings-files", py::list(qm::peer::meta::get_settings_files()(project_root)));
    set_project_option(set_option, "root-urlconf",
                       qm::peer::meta::get_root_urlconf()(linter.attr("config").attr("settings_files")));

    check_files(linter, requested.keys);

    py::list records = linter.attr("reporter").attr("messages");
    explain_keys_read_elsewhere(records, requested.keys, project_root);
    log_fatal_records(records);

    py::set known(checker.attr("get_all_message_codes")());
    py::set unworded;
    py::list kept;
    for (py::handle record : records) {
        py::str path = relative_record_path(record["path"], project_root);
        py::object name = QM_IMPORT("os.path", "normpath")(path);
        // Records of files or lines that were not requested are not kept.
        if (!requested.lines.contains(name) || !is_requested_line(requested.lines[name], record["line"])) continue;
        if (!known.contains(record["message-id"])) {
            warn_unworded(record["message-id"], checker.attr("message_id_symbol_store"), unworded);
            continue;
        }
        record["path"] = path;
        kept.append(record);
    }
    return kept;
}

// The entries the lint puts in front of the module search path for the project's Python files: the
// project's search roots, then the package bases of the requested files that lie inside the root (see
// engine_run.cpp).
py::list lint_search_path(py::object project_root, py::object files) {
    py::list entries = qm::project_search_roots(project_root);
    if (entries.empty()) return entries;  // a root that names no directory: the run says so
    py::object root = entries[0];         // resolved
    py::set directories;  // the files of one directory share their package base: each is found once
    for (py::handle key : requested_files(files, project_root, PYTHON_SUFFIX).keys)
        directories.add(QM_IMPORT("os.path", "dirname")(key));
    for (py::handle base : package_bases(directories, py::list()))
        if (!entries.contains(base) && qm::lies_inside_root(root, base)) entries.append(base);
    return entries;
}

// The series of the run: the one the project's dependency files ask for, else the caller's default,
// with a warning that names it: the project asks for Django releases outside the supported series, or
// names no Django release at all.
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
    } else {
        logger().attr("warning")(
            "No Django requirement found in the project's dependency files: the project is checked as Django %s.",
            default_django_version);
    }
    return default_django_version;
}

// The first relative key of a Python file or template in `files`, or null.
py::object first_relative_key(py::handle files) {
    for (py::handle key : files) {
        if (!key_ends_with(key, PYTHON_SUFFIX) && !key_ends_with(key, TEMPLATE_SUFFIX)) continue;
        if (!py::cast<bool>(QM_IMPORT("os.path", "isabs")(key))) return py::reinterpret_borrow<py::object>(key);
    }
    return py::object();
}

// Relative keys are read relative to the working directory, which the host makes the project root: read
// from another directory they name other files, or none (a host that passes a relative root, changes
// to it and passes the same text again reads a folder below the root). Said once per call.
void warn_when_keys_are_read_elsewhere(py::handle files, py::handle project_root) {
    py::object key = first_relative_key(files);
    if (!key) return;
    py::module_ os = py::module_::import("os");
    py::handle realpath = QM_IMPORT("os.path", "realpath");
    py::object here, root;
    try {
        here = realpath(os.attr("getcwd")());
        root = realpath(os.attr("fsdecode")(os.attr("fspath")(project_root)));
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return;  // no working directory (removed): the reads fail on their own
    }
    if (here.equal(root)) return;
    logger().attr("warning")(
        "The relative keys of files (%r among them) are read relative to the working directory %r, which is "
        "not the project root %r.",
        key, here, root);
}

qm::typed::Records get_messages(qm::typed::Path project_root, qm::typed::FileRanges files,
                                qm::typed::Text default_django_version, qm::typed::Mapping config, qm::typed::Int jobs) {
    check_run_arguments(project_root, files, config, jobs, default_django_version);
    warn_when_keys_are_read_elsewhere(files, project_root);
    // The options are tried on a linter of their own, which may set what astroid's shared manager holds:
    // within the call lock, as the run itself.
    qm::SerialisedCall call;
    OptionCheck options(project_root);
    py::dict host_config = options.host_options(config, default_django_version);
    // The settings modules manage.py names are found along the module search roots, the root among them.
    qm::ProjectSearchRoot search_root(project_root);
    // The files are linted as they are now, whatever an earlier call built from them. The trees kept so
    // far are checked along the module search path of the lint itself, so that a module the lint names
    // from a package base that is no search root (`docker/fetchstatus.py`) stays kept for the next run.
    std::optional<qm::CurrentTrees> trees;
    within(QM_IMPORT("pylint.lint.utils", "augmented_sys_path")(lint_search_path(project_root, files)),
           [&](py::object) { trees.emplace(); });
    py::module_ checker = qm::peer::checker::module();
    py::dict merged = merge_config(options.project_options(qm::peer::meta::get_toml_config()(project_root)), host_config);
    // The run ends the host's flow over the project: the file selection before it gave the table's warnings
    // that this reading did not repeat, and the next flow gives them again.
    qm::peer::meta::forget_table_warnings()(project_root);
    logger().attr("debug")("Using config: %s\n", merged);

    py::object version = django_version_of_run(project_root, default_django_version);

    // A template key that leads outside the project root is refused before any template is read.
    for (py::handle key : files)
        if (key_ends_with(key, TEMPLATE_SUFFIX))
            qm::require_inside_root(project_root, key, "template", qm::working_directory_note(project_root, key, KEYS));
    py::list html =
        checker.attr("get_html_messages")("files"_a = files, "config"_a = merged, "project_root"_a = project_root);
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
            py::arg("project_root") = py::none(),
            "Template records of the requested lines, less the disabled ids, with project-relative paths.");
    qm::def(m, "get_python_messages", &get_python_messages, py::arg("project_root"), py::arg("files"),
            py::arg("django_version"), py::arg("config") = py::dict(), py::arg("jobs") = 0,
            "Lint records of the requested lines of the Python files, with project-relative paths.");
    qm::def(m, "get_messages", &get_messages, py::arg("project_root"), py::arg("files"),
            py::arg("default_django_version") = "3.2", py::arg("config") = py::dict(), py::arg("jobs") = 0,
            "Project run: the records of the requested lines of the files (`files`: path -> the line numbers "
            "asked for, None for every line), the Python files' first, then the templates', then the "
            "Django-version record when `files` holds the key META. `config` (the keys of the project's "
            "[tool.quillmend] table) is laid over the project's own; `jobs` above 1 lints in worker processes.");
}

}  // namespace checker
