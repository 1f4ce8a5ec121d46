// The settings modules of a project, as Django would load them: the modules something in the project
// names as DJANGO_SETTINGS_MODULE (manage.py, wsgi.py, asgi.py, a Celery or command-line module, the
// pytest and tox configuration), each looked up as Django would import it. Only where nothing names
// one, the settings files are told by their file names. Nothing of the project is imported or run.
#include "meta.hpp"

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace meta {
using namespace pybind11::literals;

namespace {

constexpr const char *SETTINGS_VARIABLE = "DJANGO_SETTINGS_MODULE";

py::module_ os_path() { return py::module_::import("os.path"); }

py::object joined(py::handle directory, py::handle name) { return os_path().attr("join")(directory, name); }

bool is_file(py::handle path) { return os_path().attr("isfile")(path).cast<bool>(); }

// One reason a file names no settings module, logged and passed over: the search goes on.
void log_passed_over(py::handle path, const py::error_already_set &e) {
    logger().attr("warning")("Passing over \"%s\" while looking for the settings modules: %s: %s", path,
                             e.type().attr("__name__"), e.value());
}

// --- where DJANGO_SETTINGS_MODULE is set in Python modules -----------------------------------------
// Read from the standard library's syntax tree: nothing is inferred, so no module a file imports is
// read on the way (a command module of a large project imports much of it).

bool is_text_constant(py::handle node) {
    return qm::is_instance(node, QM_IMPORT("ast", "Constant")) && py::isinstance<py::str>(qm::attr(node, QM_NAME("value")));
}

bool is_variable_name(py::handle node) {
    return is_text_constant(node) && qm::text_equals(qm::attr(node, QM_NAME("value")), SETTINGS_VARIABLE);
}

// The text a value reads as: a text literal, or the default of an environment lookup with a text
// default (`os.environ.get("SETTINGS", "site.settings")`, `os.getenv(...)`, `env(...)`), as the
// settings scope folds it; null for anything else.
py::object text_of(py::handle node) {
    if (is_text_constant(node)) return qm::attr(node, QM_NAME("value"));
    if (!qm::is_instance(node, QM_IMPORT("ast", "Call"))) return py::object();
    py::list args = qm::attr(node, QM_NAME("args"));
    py::str callee = QM_IMPORT("ast", "unparse")(qm::attr(node, QM_NAME("func")));
    if (args.size() != 2 || !is_text_constant(args[0]) || !is_text_constant(args[1]) || !callee.contains("env"))
        return py::object();
    return qm::attr(args[1], QM_NAME("value"));
}

// The module a node sets DJANGO_SETTINGS_MODULE to: `<mapping>.setdefault("DJANGO_SETTINGS_MODULE",
// value)` (os.environ's, as Django's templates write it) or `<mapping>["DJANGO_SETTINGS_MODULE"] =
// value`; null for any other node.
py::object named_value(py::handle node) {
    if (qm::is_instance(node, QM_IMPORT("ast", "Call"))) {
        py::object callee = qm::attr(node, QM_NAME("func"));
        py::list args = qm::attr(node, QM_NAME("args"));
        if (!qm::is_instance(callee, QM_IMPORT("ast", "Attribute")) || !qm::text_equals(qm::attr(callee, QM_NAME("attr")), "setdefault") ||
            args.size() < 2 || !is_variable_name(args[0]))
            return py::object();
        return text_of(args[1]);
    }
    if (!qm::is_instance(node, QM_IMPORT("ast", "Assign"))) return py::object();
    for (py::handle target : qm::attr(node, QM_NAME("targets")))
        if (qm::is_instance(target, QM_IMPORT("ast", "Subscript")) && is_variable_name(qm::attr(target, QM_NAME("slice"))))
            return text_of(qm::attr(node, QM_NAME("value")));
    return py::object();
}

// Every module a Python source names, in source order, wherever in the module it is set.
py::list values_in_source(py::handle source) {
    py::module_ ast = py::module_::import("ast");
    py::list found;  // (line, column, value)
    for (py::handle node : ast.attr("walk")(qm::parse_python(source))) {
        py::object value = named_value(node);
        if (value && py::len(value))
            found.append(py::make_tuple(qm::attr(node, QM_NAME("lineno")), qm::attr(node, QM_NAME("col_offset")), value));
    }
    found.attr("sort")();
    py::list values;
    for (py::handle item : found) values.append(item[py::int_(2)]);
    return values;
}

// Whether the file mentions one of `texts` at all: most files are never parsed.
bool mentions(py::handle path, std::initializer_list<const char *> texts) {
    py::bytes data = qm::read_and_close(qm::open_regular_file(path, "rb"));
    for (const char *text : texts)
        if (qm::contains(data, py::bytes(text))) return true;
    return false;
}

bool mentions_variable(py::handle path) { return mentions(path, {SETTINGS_VARIABLE}); }

// --- the project's Python files ----------------------------------------------------------------------

bool is_passed_directory(py::handle directory, py::handle name) {
    std::string text = py::str(name);
    return text.empty() || text[0] == '.' || text == "node_modules" || text == "__pycache__" ||
           text == "site-packages" || is_file(joined(joined(directory, name), py::str("pyvenv.cfg")));
}

// The Python files below `top`, depth first in name order, passing over hidden directories, installed
// packages and virtual environments (and `skipped` directory names), and every file that is, through a
// symbolic link, outside `project_root`. Linked directories are not entered, so only a linked file can
// lead outside.
std::vector<py::object> python_files_below(py::handle top, py::handle project_root,
                                           const std::set<std::string> &skipped = {}) {
    std::vector<py::object> files;
    qm::DirectoryWalk walk(py::reinterpret_borrow<py::object>(top));
    py::object directory;
    py::list entries;
    while (walk.next(directory, entries)) {
        py::list subdirectories, others;
        for (py::handle entry : entries) {
            py::object name = qm::attr(entry, QM_NAME("name"));
            if (!qm::entry_is_directory(entry))
                others.append(entry);
            else if (qm::entry_is_real_directory(entry) && !is_passed_directory(directory, name) &&
                     !skipped.count(py::str(name)))
                subdirectories.append(name);
        }
        subdirectories.attr("sort")();
        for (py::handle name : subdirectories) walk.enter(joined(directory, name));
        others.attr("sort")("key"_a = QM_IMPORT("operator", "attrgetter")("name"));
        for (py::handle entry : others) {
            py::object path = qm::attr(entry, QM_NAME("path"));
            if (!qm::attr(entry, QM_NAME("name")).attr("endswith")(".py").cast<bool>() || !is_file(path)) continue;
            if (qm::attr(entry, QM_NAME("is_symlink"))().cast<bool>() && !qm::lies_inside_root(project_root, path))
                continue;
            files.push_back(path);
        }
    }
    return files;
}

// --- the pytest and tox configuration ----------------------------------------------------------------

// The configuration files are UTF-8 to the tools that read them (pytest, tox, setuptools, TOML), whatever
// the locale.
py::object read_ini(py::handle path) {
    py::object parser = QM_IMPORT("configparser", "RawConfigParser")("strict"_a = false);
    parser.attr("read_string")(qm::read_regular_file(path, py::none(), "utf-8"), "source"_a = path);
    return parser;
}

// The option of pytest-django that names the settings module on pytest's command line, which the
// `addopts` of the configuration extends.
constexpr const char *SETTINGS_OPTION = "--ds";

// The module the last `--ds=X` or `--ds X` among pytest's arguments names (pytest's option parser keeps
// the last), or null.
py::object settings_option(py::handle arguments) {
    std::string prefix = std::string(SETTINGS_OPTION) + "=";
    py::object named;
    bool value_follows = false;
    for (py::handle argument : arguments) {
        if (!py::isinstance<py::str>(argument)) continue;
        std::string text = py::str(argument);
        if (value_follows) {
            if (!text.empty() && text[0] != '-') named = py::reinterpret_borrow<py::object>(argument);
            value_follows = false;
        } else if (text == SETTINGS_OPTION) {
            value_follows = true;
        } else if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size()) {
            named = py::str(text.substr(prefix.size()));
        }
    }
    return named;
}

// `addopts` as pytest splits it: a text into arguments as a shell would, a TOML list item by item.
py::object addopts_option(py::handle addopts) {
    if (py::isinstance<py::str>(addopts)) {
        try {
            return settings_option(QM_IMPORT("shlex", "split")(addopts));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;  // an unclosed quote: pytest fails on it too
        }
    } else if (py::isinstance<py::list>(addopts)) {
        return settings_option(addopts);
    }
    return py::object();
}

// The settings module one pytest section names, as pytest-django takes it: the `--ds` of its addopts
// (the command line, which addopts extends) before its DJANGO_SETTINGS_MODULE, so a section that has
// both names the --ds module only. (The environment comes between the two; a tox environment's is read
// apart.)
void section_setting(py::handle addopts, py::handle variable, py::list &values) {
    py::object option = addopts_option(addopts);
    if (option) {
        values.append(option);
    } else if (py::isinstance<py::str>(variable) && py::len(variable.attr("strip")())) {
        values.append(variable.attr("strip")());
    }
}

// The settings module an ini file's section names (pytest's [pytest], setup.cfg's [tool:pytest]).
void ini_option(py::handle parser, const char *section, py::list &values) {
    if (!parser.attr("has_section")(section).cast<bool>()) return;
    section_setting(parser.attr("get")(section, "addopts", "fallback"_a = py::none()),
                    parser.attr("get")(section, SETTINGS_VARIABLE, "fallback"_a = py::none()), values);
}

// `DJANGO_SETTINGS_MODULE=...` lines of the setenv options of tox's environments.
void tox_environment(py::handle parser, py::list &values) {
    for (py::handle section : parser.attr("sections")()) {
        py::object setenv = parser.attr("get")(section, "setenv", "fallback"_a = py::none());
        if (!py::isinstance<py::str>(setenv)) continue;
        for (py::handle line : setenv.attr("splitlines")()) {
            py::list parts = line.attr("split")("=", 1);
            if (parts.size() != 2 || !py::str(parts[0]).attr("strip")().equal(py::str(SETTINGS_VARIABLE))) continue;
            py::str value = parts[1].attr("strip")();
            if (py::len(value) && !value.contains("{")) values.append(value);
        }
    }
}

void table_option(py::handle table, py::list &values) {
    py::dict options = py::reinterpret_borrow<py::dict>(table);
    section_setting(options.contains("addopts") ? py::object(options["addopts"]) : py::object(py::none()),
                    options.contains(SETTINGS_VARIABLE) ? py::object(options[SETTINGS_VARIABLE]) : py::object(py::none()),
                    values);
}

// The pytest tables of pyproject.toml, each read as a section: [tool.pytest.ini_options], and pytest 9's
// native [tool.pytest] (its own keys, beside ini_options).
void pyproject_option(py::handle path, py::list &values) {
    py::object data = QM_IMPORT("toml", "loads")(qm::read_regular_file(path, py::none(), "utf-8"));
    for (const char *key : {"tool", "pytest"}) {
        if (!py::isinstance<py::dict>(data) || !data.contains(key)) return;
        data = data[key];
    }
    if (!py::isinstance<py::dict>(data)) return;
    if (data.contains("ini_options") && py::isinstance<py::dict>(data["ini_options"]))
        table_option(data["ini_options"], values);
    table_option(data, values);
}

py::list values_in_configuration(py::handle path) {
    py::list values;
    std::string name = py::str(os_path().attr("basename")(path));
    if (name == "pyproject.toml") {
        pyproject_option(path, values);
        return values;
    }
    py::object parser = read_ini(path);
    ini_option(parser, name == "setup.cfg" ? "tool:pytest" : "pytest", values);
    if (name == "tox.ini") tox_environment(parser, values);
    return values;
}

constexpr const char *CONFIGURATION_FILES[] = {"pytest.ini", "pyproject.toml", "tox.ini", "setup.cfg"};

// --- looking the named modules up ---------------------------------------------------------------------

// The file of module `value` as Python imports it from one of `directories` (a module file, or a
// package's __init__.py), inside the project root; null when none of them holds it.
py::object module_file(py::handle value, py::handle directories, py::handle project_root) {
    py::list parts = value.attr("split")(".");
    for (py::handle part : parts)
        if (!part.attr("isidentifier")().cast<bool>()) return py::object();
    for (py::handle directory : directories) {
        py::object base = joined(directory, py::str(os_path().attr("sep")).attr("join")(parts));
        for (py::object candidate : {py::object(base + py::str(".py")), joined(base, py::str("__init__.py"))})
            if (is_file(candidate) && qm::lies_inside_root(project_root, candidate)) return candidate;
    }
    return py::object();
}

// The named settings modules, by the names the lint gives their files, each once, in the order met.
class NamedModules {
  public:
    explicit NamedModules(py::handle project_root) : root_(py::reinterpret_borrow<py::object>(project_root)) {}

    void add(py::handle values, py::handle directories) {
        for (py::handle value : values) {
            py::object file = module_file(value, directories, root_);
            if (file) add_file(file);
        }
    }

    void add_file(py::handle file) {
        py::object name = qm::module_name_in_project(file);
        if (!names_.contains(name)) names_.append(name);
    }

    py::list names() const { return names_; }

  private:
    py::object root_;
    py::list names_;
};

py::object resolved(py::handle path) { return os_path().attr("realpath")(path); }

// The modules manage.py names, looked up from its own directory first (Django runs it as a script).
void add_named_by_manage(NamedModules &named, py::handle manage, py::list search_roots) {
    py::list directories;
    directories.append(os_path().attr("dirname")(resolved(manage)));
    directories.attr("extend")(search_roots);
    try {
        named.add(values_in_source(read_text(manage)), directories);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        qm::log_exception(logger(), "Failed to find the settings module through manage.py.", e);
    }
}

void add_named_by_modules(NamedModules &named, py::handle project_root, py::handle manage, py::list search_roots) {
    py::object manage_file = manage.is_none() ? py::object() : resolved(manage);
    for (const py::object &path : python_files_below(project_root, project_root)) {
        if (manage_file && resolved(path).equal(manage_file)) continue;
        try {
            if (mentions_variable(path)) named.add(values_in_source(read_text(path)), search_roots);
        } catch (py::error_already_set &e) {
            if (!qm::is_ordinary_error(e)) throw;
            log_passed_over(path, e);
        }
    }
}

void add_named_by_configuration(NamedModules &named, py::handle project_root, py::list search_roots) {
    for (py::handle directory : search_roots)
        for (const char *name : CONFIGURATION_FILES) {
            py::object path = joined(directory, py::str(name));
            if (!is_file(path) ||
                !qm::inside_root_or_warn(project_root, path, logger(), "Not reading the configuration file"))
                continue;
            try {
                if (mentions(path, {SETTINGS_VARIABLE, SETTINGS_OPTION}))
                    named.add(values_in_configuration(path), search_roots);
            } catch (py::error_already_set &e) {
                if (!qm::is_ordinary_error(e)) throw;
                log_passed_over(path, e);
            }
        }
}

// --- where nothing names one ---------------------------------------------------------------------------

// The settings files by their names below the directory of manage.py: every settings.py, and the
// modules of a package named settings (migrations packages left out).
std::vector<py::object> settings_files_by_name(py::handle project_root, py::handle manage) {
    std::vector<py::object> found;
    for (const py::object &path : python_files_below(os_path().attr("dirname")(manage), project_root, {"migrations"})) {
        py::object directory = os_path().attr("dirname")(path);
        bool settings_package = qm::text_equals(os_path().attr("basename")(directory), "settings") &&
                                is_file(joined(directory, py::str("__init__.py")));
        if (settings_package || qm::text_equals(os_path().attr("basename")(path), "settings.py")) found.push_back(path);
    }
    return found;
}

// Of the settings files told by name, those no other of them imports everything from: a settings
// package's base module is judged as part of the modules that import it.
void add_settings_files_by_name(NamedModules &named, py::handle project_root, py::handle manage) {
    std::vector<py::object> files = settings_files_by_name(project_root, manage);
    py::set imported;
    for (const py::object &file : files)
        for (py::handle name : star_imported_modules(file, qm::module_name_in_project(file))) imported.add(name);
    for (const py::object &file : files)
        if (!imported.contains(qm::module_name_in_project(file))) named.add_file(file);
}

py::object manage_file_or_none(py::handle target) {
    try {
        return get_manage_file(target);
    } catch (py::error_already_set &e) {
        if (!e.matches(qm::peer::meta::ManageFileMissingError())) throw;
        return py::none();
    }
}

}  // namespace

py::list star_imported_modules(py::handle path, py::handle modpath) {
    py::list names;
    py::kwargs build;
    build["modname"] = modpath;
    build["path"] = path;
    py::object tree = qm::or_else([&] { return build_settings_module(read_text(path), build); }, py::object());
    if (!tree) return names;
    for (py::handle statement : qm::attr(tree, QM_NAME("body"))) {
        if (!qm::is_star_import(statement)) continue;
        py::object target = qm::star_import_target(statement);
        if (!target.is_none()) names.append(target);
    }
    return names;
}

py::list settings_modules(py::handle project_root, bool warn_when_none) {
    py::list search_roots = qm::project_search_roots(project_root);
    py::object manage = manage_file_or_none(project_root);
    NamedModules named(project_root);
    if (!manage.is_none() && qm::lies_inside_root(project_root, manage)) add_named_by_manage(named, manage, search_roots);
    add_named_by_modules(named, project_root, manage, search_roots);
    add_named_by_configuration(named, project_root, search_roots);
    if (py::len(named.names()) == 0 && !manage.is_none()) add_settings_files_by_name(named, project_root, manage);
    if (warn_when_none && py::len(named.names()) == 0 && !manage.is_none())
        logger().attr("warning")("No settings file found for the project of \"%s\": the settings rules check nothing.",
                                 manage);
    return named.names();
}

void init_settings_modules(py::module_ &m) {
    qm::def(
        m, "get_settings_files",
        [](py::object target) {
            auto found = std::make_shared<py::object>();
            return make_lazy([target, found]() -> py::object {
                if (!*found) *found = py::iter(settings_modules(target, true));
                PyObject *next = PyIter_Next(found->ptr());
                if (!next && PyErr_Occurred()) throw py::error_already_set();
                return next ? py::reinterpret_steal<py::object>(next) : py::object();
            });
        },
        py::arg("target"),
        "The project's settings modules (lint module names): those it names as DJANGO_SETTINGS_MODULE, found "
        "when the first is asked for.");
}

}  // namespace meta
