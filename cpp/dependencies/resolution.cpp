// Which Django release series a project asks for: the first Django requirement, in the dependency
// files of the project root and then in the string literals of its setup.py, that admits a release
// of a supported series.
#include "dependencies.hpp"

#include <string>

namespace dependencies {
namespace {
using namespace pybind11::literals;

// Supported series, lowest first: the search order.
constexpr const char *VERSIONS[] = {"1.11", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2"};
// Patch releases 0 .. 29 of each series are tried.
constexpr int PATCHES = 30;
constexpr const char *SETUP_FILE = "setup.py";

py::object as_path(py::object path) { return QM_IMPORT("pathlib", "Path")(path); }

// The candidate file in the project root itself, or None when there is no such regular file (a
// directory of that name is not a dependency file) or it is a symbolic link out of the root.
py::object file_in_root(py::object root, py::object name) {
    py::object candidate = root.attr("__truediv__")(name);
    if (!py::cast<bool>(candidate.attr("is_file")())) return py::none();
    if (!qm::inside_root_or_warn(root, candidate, qm::peer::dependencies::logger(),
                                 "Django version resolution passes over the dependency file"))
        return py::none();
    return candidate;
}

// The requirement's text as the requirement grammar should see it: without a trailing comment and
// without a line-continuation mark (and the continuation lines dparse joined behind it).
std::string cut_requirement_line(std::string line) {
    auto comment = line.find(" #");
    if (comment != std::string::npos) line.erase(comment);
    auto continuation = line.find(" \\");
    if (continuation != std::string::npos) line.erase(continuation);
    // A continuation mark written right after the version clause: no requirement holds a backslash,
    // and the grammar would otherwise take it into the specifier text.
    auto backslash = line.find('\\');
    if (backslash != std::string::npos) line.erase(backslash);
    return line;
}

// The specifier text the requirement grammar gives for `line`, or None when the grammar rejects it
// (pip options such as --hash on the requirement's own line).
py::object specifier_text(const std::string &line) {
    py::handle grammar = QM_IMPORT("packaging.requirements", "REQUIREMENT");
    // parse_string is the current name of parseString; older pyparsing releases have only the latter.
    py::object parse = qm::attr_or(grammar, QM_NAME("parse_string"), py::none());
    if (parse.is_none()) parse = qm::attr(grammar, QM_NAME("parseString"));
    try {
        return py::str(qm::attr(parse(line), QM_NAME("specifier")));
    } catch (py::error_already_set &e) {
        if (e.matches(QM_IMPORT("pyparsing", "ParseBaseException"))) return py::none();
        throw;
    }
}

// The lowest supported series of which the specifier set admits a patch release 0..29, or None.
py::object lowest_admitted_series(py::object specs) {
    py::object contains = qm::attr(specs, QM_NAME("contains"));
    for (const char *series : VERSIONS)
        for (int patch = 0; patch < PATCHES; ++patch) {
            std::string release = std::string(series) + "." + std::to_string(patch);
            if (py::cast<bool>(contains(release))) return py::str(series);
        }
    return py::none();
}

bool is_django(py::handle dependency) {
    std::string name = py::str(qm::attr(dependency, QM_NAME("name"))).attr("lower")().cast<std::string>();
    return name == "django";
}

py::object get_django_version_from_dependency(py::object dependency, py::object file_type) {
    if (!is_django(dependency)) return py::none();
    py::object series = lowest_admitted_series(qm::attr(dependency, QM_NAME("specs")));
    if (series.is_none()) return py::none();
    std::string line = py::str(qm::attr(dependency, QM_NAME("line")));
    py::object specs = specifier_text(cut_requirement_line(line));
    if (specs.is_none()) return py::none();
    py::dict details;
    details["path"] = file_type;
    details["version"] = series;
    details["specs"] = specs;
    return details;
}

// The reader dparse is given for one kind of file: its own, except for setup.cfg (see
// make_setup_cfg_reader).
py::object dependency_file_reader(py::object file_type) {
    if (!file_type.equal(py::str(QM_IMPORT("dparse.filetypes", "setup_cfg")))) return py::none();
    return qm::peer::dependencies::module().attr("SetupCfgReader");
}

// dparse's parse of one dependency file, or None when the file is malformed (invalid JSON, TOML,
// YAML or INI). A missing optional parser (ImportError) is a broken installation and propagates.
py::object parse_dependency_file(py::object content, py::object file_type) {
    try {
        return QM_IMPORT("dparse", "parse")(content, "file_type"_a = file_type,
                                            "parser"_a = dependency_file_reader(file_type));
    } catch (py::error_already_set &e) {
        if (qm::is_ordinary_error(e) && !e.matches(PyExc_ImportError)) return py::none();
        throw;
    }
}

// The answer of one dependency file, or None: a file that cannot be evaluated at all (unreadable,
// nested too deeply for the parser, a requirement the libraries fail on) is passed over with a
// warning, so that no single file of a project ends its run. A missing optional parser (ImportError)
// is a broken installation and propagates.
template <typename Evaluate>
py::object evaluate_or_pass_over(py::handle path, Evaluate evaluate) {
    try {
        return evaluate();
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e) || e.matches(PyExc_ImportError)) throw;
        py::object logger = qm::peer::dependencies::logger();
        std::string kind = py::str(py::type::handle_of(e.value()).attr("__name__"));
        // Once per file and kind of error: the text of a RecursionError depends on where it ran out.
        qm::warn_once_per_call(logger, py::make_tuple(py::str(path), kind),
                               py::str("Django version resolution passes over %s: %s: %s"),
                               py::make_tuple(py::str(path), kind, py::str(e.value())));
        return py::none();
    }
}

// The first answer `from_dependency` gives for a requirement of a parsed dependency file, in file order.
py::object first_answer(py::object from_dependency, py::object parsed, py::object label) {
    for (py::handle dependency : qm::attr(parsed, QM_NAME("dependencies"))) {
        py::object details = from_dependency("dependency"_a = dependency, "file_type"_a = label);
        if (!details.is_none()) return details;
    }
    return py::none();
}

// A requirements file is parsed from the stretches of it that may name Django only, a few of them at a
// time in file order (each batch twice the one before), so that an answer early in a long file is
// found without reading the rest. A batch dparse fails on ends the file's search, as the whole file did.
py::object django_version_in_requirements(py::object from_dependency, py::object path, py::object content,
                                          py::object file_type, py::object label) {
    DjangoStretches stretches(content, path);
    for (size_t batch = 1;; batch *= 2) {
        py::list part;
        for (py::object stretch; part.size() < batch && (stretch = stretches.next());) part.append(stretch);
        if (part.empty()) return py::none();
        py::object parsed = parse_dependency_file(py::str("\n").attr("join")(part), file_type);
        if (parsed.is_none()) return py::none();
        py::object details = first_answer(from_dependency, parsed, label);
        if (!details.is_none() || part.size() < batch) return details;
    }
}

// `label` names the file in an answer: its file type, or for an included requirement file its path.
// Requirement files are decoded as pip decodes them; the others, whose formats are UTF-8, as UTF-8.
py::object django_version_in_dependency_file(py::object from_dependency, py::object path, py::object file_type,
                                             py::object label) {
    if (file_type.equal(QM_IMPORT("dparse", "filetypes").attr("requirements_txt")))
        return django_version_in_requirements(from_dependency, path, requirement_file_text(path), file_type, label);
    py::object stream = QM_IMPORT("io", "TextIOWrapper")(qm::open_regular_file(path, "rb"), "encoding"_a = "utf-8",
                                                         "errors"_a = "ignore");
    py::object content = qm::read_and_close(stream);
    py::object parsed = parse_dependency_file(content, file_type);
    if (parsed.is_none()) return py::none();
    return first_answer(from_dependency, parsed, label);
}

// The first answer `from_dependency` gives for a requirement of the dparse files, in file order; the
// requirement files that requirements.txt includes are read after it.
py::object search_dparse_files(py::module_ m, py::object root, py::object from_dependency) {
    py::object requirements_txt = QM_IMPORT("dparse", "filetypes").attr("requirements_txt");
    for (py::handle handle : py::list(m.attr("dparse_file_types"))) {
        py::object file_type = py::reinterpret_borrow<py::object>(handle);
        py::object path = file_in_root(root, file_type);
        if (path.is_none()) continue;
        auto search_file = [&](py::object file, py::object label) {
            return evaluate_or_pass_over(
                file, [&] { return django_version_in_dependency_file(from_dependency, file, file_type, label); });
        };
        py::object details = file_type.equal(requirements_txt) ? search_requirement_files(root, path, search_file)
                                                              : search_file(path, file_type);
        if (!details.is_none()) return details;
    }
    return py::none();
}

// setup.py as a syntax tree, or None when it does not decode as Python decodes source (a byte order
// mark or a coding declaration, UTF-8 otherwise) or does not parse as Python (the file is never run).
py::object parse_setup_file(py::object path) {
    try {
        return QM_IMPORT("astroid", "parse")(qm::read_python_source(path).text);
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_UnicodeError) || e.matches(QM_IMPORT("astroid", "AstroidSyntaxError")))
            return py::none();
        throw;
    }
}

// dparse's requirement for one setup.py string, or None when the string is no requirement. dparse
// raises ValueError for most such strings, and RuntimeError for one that ends in a backslash (a
// Windows path, say).
py::object requirement_from_string(py::object text) {
    try {
        return QM_IMPORT("dparse.parser", "RequirementsTXTLineParser").attr("parse")(text);
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_RuntimeError)) return py::none();
        throw;
    }
}

py::object django_version_in_setup_file(py::object from_dependency, py::object path);

// The first answer `from_dependency` gives for a requirement string of setup.py.
py::object search_setup_file(py::object root, py::object from_dependency) {
    py::object path = file_in_root(root, py::str(SETUP_FILE));
    if (path.is_none()) return py::none();
    return evaluate_or_pass_over(path, [&] { return django_version_in_setup_file(from_dependency, path); });
}

py::object django_version_in_setup_file(py::object from_dependency, py::object path) {
    py::object tree = parse_setup_file(path);
    if (tree.is_none()) return py::none();
    for (py::handle node : tree.attr("nodes_of_class")(QM_IMPORT("astroid", "Const"))) {
        py::object value = qm::attr(node, QM_NAME("value"));
        if (!py::isinstance<py::str>(value)) continue;
        py::object text = value.attr("strip")();
        if (py::len(text) == 0) continue;
        py::object dependency = requirement_from_string(text);
        if (dependency.is_none()) continue;
        py::object details = from_dependency("dependency"_a = dependency, "file_type"_a = SETUP_FILE);
        if (!details.is_none()) return details;
    }
    return py::none();
}

// {path, specs} for a dparse requirement on Django that admits no release of a supported series
// (Django>=6.0, say), else None.
py::object django_requirement_outside_series(py::object dependency, py::object file_type) {
    if (!is_django(dependency)) return py::none();
    py::object specs = qm::attr(dependency, QM_NAME("specs"));
    if (!lowest_admitted_series(specs).is_none()) return py::none();
    py::dict found;
    found["path"] = file_type;
    found["specs"] = py::str(specs);
    return found;
}

// The first Django requirement of the project, in the order of the search for a series, that admits
// no release of a supported series, or None. The project run names it when the search finds no series
// and the run falls back to its default one.
py::object requirement_outside_series(py::module_ m, py::object project_root) {
    py::object root = as_path(project_root);
    py::cpp_function outside(&django_requirement_outside_series, py::arg("dependency"), py::arg("file_type"));
    py::object found = search_dparse_files(m, root, outside);
    if (!found.is_none()) return found;
    return search_setup_file(root, outside);
}

// setup.cfg's requirements ([options] install_requires, setup_requires and test_require, and every
// entry of [options.extras_require]) read as dparse reads them, but with the values as written.
// dparse's own reader expands `%(name)s` references when it reads a value, and nested references
// grow tenfold per level: a 1 KB file asked for gigabytes and minutes. Requirements have no use for
// them.
void read_setup_cfg_as_written(py::object self) {
    py::object config = QM_IMPORT("configparser", "ConfigParser")("interpolation"_a = py::none());
    config.attr("read_string")(qm::attr(qm::attr(self, QM_NAME("obj")), QM_NAME("content")));
    py::object read_requirements = self.attr("_parse_content");
    for (py::handle section : config.attr("values")()) {
        py::object name = section.attr("name");
        if (qm::text_equals(name, "options")) {
            for (const char *option : {"install_requires", "setup_requires", "test_require"}) {
                py::object content = section.attr("get")(option);
                if (qm::truthy(content)) read_requirements(content);
            }
        } else if (qm::text_equals(name, "options.extras_require")) {
            for (py::handle content : section.attr("values")()) read_requirements(content);
        }
    }
}

// SetupCfgReader: dparse's setup.cfg parser reading the file with read_setup_cfg_as_written.
void make_setup_cfg_reader(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "dparse's setup.cfg parser, reading values as written (no %(name)s interpolation).";
    ns["parse"] = qm::method("parse", &read_setup_cfg_as_written, py::arg("self"));
    qm::make_class(m, "SetupCfgReader", py::make_tuple(QM_IMPORT("dparse.parser", "SetupCfgParser")), ns);
}

}  // namespace

void init_resolution(py::module_ &m) {
    make_setup_cfg_reader(m);
    py::object filetypes = py::module_::import("dparse").attr("filetypes");
    py::list file_types;
    for (const char *name : {"requirements_txt", "conda_yml", "setup_cfg", "pipfile_lock", "pipfile"})
        file_types.append(filetypes.attr(name));
    m.attr("dparse_file_types") = file_types;
    py::list versions;
    for (const char *series : VERSIONS) versions.append(series);
    m.attr("versions") = versions;

    qm::def(m, "get_django_version_from_dependency", &get_django_version_from_dependency, py::arg("dependency"),
            py::arg("file_type"),
            "DjangoVersionDetails for a dparse requirement on Django that admits a supported series, else None.");
    qm::def(
        m, "resolve_django_version_via_dparse",
        [m](py::object project_root_path) {
            return search_dparse_files(m, project_root_path, m.attr("get_django_version_from_dependency"));
        },
        py::arg("project_root_path"),
        "DjangoVersionDetails from requirements.txt, conda.yml, setup.cfg, Pipfile.lock or Pipfile (in this "
        "order) in the project root, or None.");
    qm::def(
        m, "resolve_django_version_via_setup_py",
        [m](py::object project_root_path) {
            return search_setup_file(project_root_path, m.attr("get_django_version_from_dependency"));
        },
        py::arg("project_root_path"), "DjangoVersionDetails from the string literals of setup.py, or None.");
    qm::def(
        m, "resolve_django_version",
        [m](py::object project_root) -> py::object {
            py::object root = as_path(project_root);
            py::object details = m.attr("resolve_django_version_via_dparse")(root);
            if (!details.is_none()) return details;
            return m.attr("resolve_django_version_via_setup_py")(root);
        },
        py::arg("project_root"),
        "The Django series the project's dependency files ask for: {path, version, specs}, or None.");
    qm::def(
        m, "_django_requirement_outside_series",
        [m](py::object project_root) { return requirement_outside_series(m, project_root); },
        py::arg("project_root"),
        "{path, specs} of the project's first Django requirement that admits no supported series, or None.");
}

}  // namespace dependencies
