// A Django project's layout: its manage.py, the directory holding it, the settings module that
// manage.py names and the files around it. Nothing of the project is imported or run:
// manage.py is parsed, and modules are located along the module search path.
#include "meta.hpp"

#include <memory>
#include <vector>

namespace meta {
using namespace pybind11::literals;

namespace {

// The directories a search below a target enters: those of the listing that are no links, in listing
// order.
void enter_subdirectories(qm::DirectoryWalk &walk, const py::list &entries) {
    for (py::handle entry : entries)
        if (qm::entry_is_real_directory(entry)) walk.enter(qm::attr(entry, QM_NAME("path")));
}

// The order of the standard recursive glob (`**/manage.py`): the target first, then its
// subdirectories depth first in listing order, symbolic links to directories not entered,
// unreadable directories passed over. The path keeps the form of the target.
py::object get_manage_file_impl(py::handle target) {
    py::object top = QM_IMPORT("pathlib", "Path")(target);
    if (top.attr("is_dir")().cast<bool>()) {
        qm::DirectoryWalk walk{py::str(top)};
        py::object directory;
        py::list entries;
        while (walk.next(directory, entries)) {
            for (py::handle entry : entries)
                if (qm::text_equals(qm::attr(entry, QM_NAME("name")), "manage.py") &&
                    QM_IMPORT("os.path", "exists")(qm::attr(entry, QM_NAME("path"))).cast<bool>())
                    return QM_IMPORT("pathlib", "Path")(directory).attr("__truediv__")("manage.py");
            enter_subdirectories(walk, entries);
        }
    }
    py::object error = qm::peer::meta::ManageFileMissingError();
    qm::raise(error);
}

bool is_manage_file_missing(const py::error_already_set &e) {
    return e.matches(qm::peer::meta::ManageFileMissingError());
}

qm::typed::Path get_django_project_root(qm::typed::Path target) {
    try {
        return py::str(get_manage_file_impl(target).attr("parent"));
    } catch (py::error_already_set &e) {
        if (!is_manage_file_missing(e)) throw;
        return target;
    }
}

// The function a top-level `if` body statement calls by a bare name (`main()`), when that name is
// bound by a `def` directly in the module body (the last such `def` wins, as it would when run);
// null otherwise. Django's project template sets the settings module inside such a `main`.
py::object called_module_function(py::handle module, py::handle statement) {
    if (!qm::is_instance(statement, QM_IMPORT("astroid.nodes", "Expr"))) return py::object();
    py::object call = qm::attr(statement, QM_NAME("value"));
    if (!qm::is_instance(call, QM_IMPORT("astroid.nodes", "Call"))) return py::object();
    py::object callee = qm::attr(call, QM_NAME("func"));
    if (!qm::is_instance(callee, QM_IMPORT("astroid.nodes", "Name"))) return py::object();
    py::object name = qm::attr(callee, QM_NAME("name"));
    py::handle function_class = QM_IMPORT("astroid.nodes", "FunctionDef");
    // Calling an `async def` runs none of its body.
    py::handle async_class = QM_IMPORT("astroid.nodes", "AsyncFunctionDef");
    py::object found;
    for (auto candidate : module.attr("body"))
        if (qm::is_instance(candidate, function_class) && !qm::is_instance(candidate, async_class) &&
            qm::attr(candidate, QM_NAME("name")).equal(name))
            found = py::reinterpret_borrow<py::object>(candidate);
    return found;
}

// The statements of manage.py that may set the settings module: those directly in the true branch
// of each top-level `if` statement, in source order, where a call of a top-level function gives
// way to the statements directly in that function's body.
std::vector<py::object> candidate_statements(py::handle module) {
    std::vector<py::object> statements;
    py::handle if_class = QM_IMPORT("astroid.nodes", "If");
    for (auto statement : module.attr("body")) {
        if (!qm::is_instance(statement, if_class)) continue;
        for (auto inner : statement.attr("body")) {
            py::object function = called_module_function(module, inner);
            if (!function) {
                statements.push_back(py::reinterpret_borrow<py::object>(inner));
                continue;
            }
            for (auto called : function.attr("body")) statements.push_back(py::reinterpret_borrow<py::object>(called));
        }
    }
    return statements;
}

// The value a statement sets for DJANGO_SETTINGS_MODULE through a `setdefault` call, or null when
// the statement sets none. A statement too short to be such a call (a bare name, a call lacking
// arguments) sets none.
py::object settings_value_of(py::handle statement) {
    if (!qm::is_instance(statement, QM_IMPORT("astroid.nodes", "Expr"))) return py::object();
    py::list children(qm::attr(statement, QM_NAME("value")).attr("get_children")());
    if (children.size() < 2) return py::object();
    py::object callee = children[0];
    if (!qm::is_instance(callee, QM_IMPORT("astroid.nodes", "Attribute")) ||
        !py::object(callee.attr("attrname")).equal(py::str("setdefault")))
        return py::object();
    // A second child without a `value` (a name, a call) raises AttributeError, as documented.
    if (!qm::attr(children[1], QM_NAME("value")).equal(py::str("DJANGO_SETTINGS_MODULE"))) return py::object();
    if (children.size() < 3) return py::object();
    return qm::peer::helpers::astroid_node_to_value()(children[2]);
}

py::object get_settings_modpath_from_manage(py::object manage_path) {
    struct State {
        bool parsed = false;
        std::vector<py::object> statements;
        std::size_t next = 0;
    };
    auto state = std::make_shared<State>();
    return make_lazy([state, manage_path]() -> py::object {
        if (!state->parsed) {
            state->parsed = true;
            state->statements = candidate_statements(build_settings_module(read_text(manage_path)));
        }
        while (state->next < state->statements.size()) {
            py::object value = settings_value_of(state->statements[state->next++]);
            if (value) return value;
        }
        return py::object();
    });
}

bool is_settings_lookup_failure(const py::error_already_set &e) {
    return is_manage_file_missing(e) || e.matches(PyExc_ImportError) || e.matches(PyExc_AttributeError);
}

py::object get_settings_modpath(py::object target) {
    try {
        py::object values = get_settings_modpath_from_manage(get_manage_file_impl(target));
        PyObject *first = PyIter_Next(values.ptr());
        if (first) return py::reinterpret_steal<py::object>(first);
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::none();
    } catch (py::error_already_set &e) {
        if (!is_settings_lookup_failure(e) && !e.matches(PyExc_StopIteration)) throw;
        return py::none();
    }
}

// The file of the first settings module manage.py names that resolves to one, as a path object, or
// None.
py::object settings_module_file(py::object manage_path) {
    for (auto value : get_settings_modpath_from_manage(manage_path)) {
        py::object file = file_from_dotted_modpath(value);
        if (!file.is_none()) return QM_IMPORT("pathlib", "Path")(file);
    }
    return py::none();
}

// Every entry named `*.py` below the directory of the settings module, lazily, in the order of the
// standard recursive glob (`**/*.py`): a directory's own entries in listing order before those of its
// subdirectories, linked directories not entered.
py::object settings_tree_walk(py::handle settings_file) {
    struct State {
        explicit State(py::object top) : walk(std::move(top)) {}
        qm::DirectoryWalk walk;
        py::object directory;
        py::list entries;
        size_t next = 0;
    };
    auto state = std::make_shared<State>(py::str(settings_file.attr("parent")));
    return make_lazy([state]() -> py::object {
        for (;;) {
            while (state->next < state->entries.size()) {
                py::object entry = state->entries[state->next++];
                py::object name = qm::attr(entry, QM_NAME("name"));
                if (name.attr("endswith")(".py").cast<bool>())
                    return QM_IMPORT("pathlib", "Path")(state->directory).attr("__truediv__")(name);
            }
            if (state->directory) enter_subdirectories(state->walk, state->entries);
            state->next = 0;
            if (!state->walk.next(state->directory, state->entries)) return py::object();
        }
    });
}

py::object get_settings_paths_from_manage(py::object manage_path) {
    py::object file = settings_module_file(manage_path);
    if (file.is_none()) return py::list();
    return settings_tree_walk(file);
}

py::object get_settings_modpath_relative_to_manage_path(py::object settings_path, py::object manage_path) {
    py::object joined = py::object(QM_IMPORT("pathlib", "Path")(manage_path).attr("parent")).attr("__truediv__")(settings_path);
    return qm::peer::helpers::module_path_from_file()(py::str(joined));
}

}  // namespace

py::object get_manage_file(py::handle target) { return get_manage_file_impl(target); }

// Only a regular file is read: a named pipe in the project's place of manage.py or of a settings
// module is an error (handled as any failed settings lookup), never a wait for a writer. Both are
// Python sources, decoded as the interpreter decodes them (a byte order mark, a coding declaration).
py::object read_text(py::handle path) { return qm::read_python_source(path).text; }

py::object file_from_dotted_modpath(py::handle modpath) { return qm::module_file_inside_project(modpath); }

py::object build_settings_module(py::handle source, py::kwargs kwargs) {
    // The transforms are registered on astroid's own manager, for every thread of the process.
    qm::SerialisedCall serialised;
    py::object scope = qm::peer::shims::BuilderWithSettingsTransforms()();
    py::object builder = scope.attr("__enter__")();
    py::object module;
    try {
        module = builder.attr("string_build")(source, **kwargs);
    } catch (py::error_already_set &e) {
        scope.attr("__exit__")(e.type(), e.value(), e.trace());
        throw;
    }
    scope.attr("__exit__")(py::none(), py::none(), py::none());
    // The tree is this reading's own: its calls folded, under whatever name the reading gives it, it
    // must not stand for its module in a later import, lint or call.
    py::dict kept = qm::attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("astroid_cache"));
    py::object name = qm::attr(module, QM_NAME("name"));
    PyObject *cached = PyDict_GetItemWithError(kept.ptr(), name.ptr());
    if (!cached && PyErr_Occurred()) throw py::error_already_set();
    if (cached == module.ptr() && PyDict_DelItem(kept.ptr(), name.ptr()) < 0) throw py::error_already_set();
    qm::note_own_tree();
    return module;
}

void init_layout(py::module_ &m) {
    py::dict error_ns;
    error_ns["__doc__"] = "No manage.py exists under the directory searched.";
    qm::make_class(m, "ManageFileMissingError", py::make_tuple(py::handle(PyExc_IOError)), error_ns);

    qm::def(m, "get_manage_file", [](py::object target) { return get_manage_file_impl(target); }, py::arg("target"));
    qm::def(m, "get_django_project_root", &get_django_project_root, py::arg("target"),
            "The directory of the first manage.py below `target` (the target itself first, then its "
            "subdirectories depth first), as text; `target` itself when there is none.");
    qm::def(m, "get_settings_modpath_from_manage", &get_settings_modpath_from_manage, py::arg("manage_path"));
    qm::def(m, "get_settings_modpath", &get_settings_modpath, py::arg("target"));
    qm::def(m, "get_settings_paths_from_manage", &get_settings_paths_from_manage, py::arg("manage_path"));
    qm::def(m, "get_settings_modpath_relative_to_manage_path", &get_settings_modpath_relative_to_manage_path,
            py::arg("settings_path"), py::arg("manage_path"));
}

}  // namespace meta
