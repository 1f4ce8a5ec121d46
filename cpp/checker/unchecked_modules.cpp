// Modules the engine cannot check become records, and the run goes on with the next module.
//
// The engine's own handling writes a crash report holding the whole analysed source under the user's
// cache directory (a settings module's secrets would be stored there in the clear), fails outright for
// a snippet whose path names no file, and in a parallel run lets the error end the whole run. These
// members replace the engine's ones of the same names: same steps, no report written.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

py::handle high_confidence() { return QM_IMPORT("pylint.interfaces", "HIGH"); }

// "TypeError: <text>", for the error itself or, when the engine wrapped it, for its cause.
std::string describe(py::object error) {
    py::object cause = qm::attr_or(error, QM_NAME("__cause__"), py::none());
    if (!cause.is_none()) error = cause;
    std::string kind = py::str(py::type::handle_of(error).attr("__name__"));
    std::string text = py::str(error);
    return text.empty() ? kind : kind + ": " + text;
}

// The library's error for a file it could not open or read (removed, replaced by a directory or a
// named pipe while the run went on): the file, not the library, failed.
bool is_unreadable_file(py::object error) {
    py::object cause = qm::attr_or(error, QM_NAME("__cause__"), py::none());
    return !cause.is_none() && qm::is_instance(cause, PyExc_OSError);
}

void report_failure(py::object linter, py::object fileitem, py::object error) {
    py::object filepath = qm::attr(fileitem, QM_NAME("filepath"));
    std::string message = "Fatal error while checking '" + std::string(py::str(filepath)) + "'. " + describe(error);
    if (qm::is_instance(error, QM_IMPORT("astroid", "AstroidError")) && !is_unreadable_file(error))
        linter.attr("add_message")("astroid-error", "args"_a = py::make_tuple(filepath, message),
                                   "confidence"_a = high_confidence());
    else
        linter.attr("add_message")("fatal", "args"_a = message, "confidence"_a = high_confidence());
}

// A text that does not decode in its encoding: the library says so with a building error caused by
// the decoding error.
bool is_undecodable_text(py::object error) {
    if (!qm::is_instance(error, QM_IMPORT("astroid", "AstroidBuildingError"))) return false;
    py::object cause = qm::attr_or(error, QM_NAME("__cause__"), py::none());
    return !cause.is_none() && qm::is_instance(cause, PyExc_UnicodeError);
}

// A tree that cannot be built: a text that does not parse, or does not decode, is reported as the
// engine reports a file that does not parse; any other failure as a module that could not be checked.
void report_build_failure(py::object linter, py::object fileitem, py::object error) {
    bool undecodable = is_undecodable_text(error);
    if (!undecodable && !qm::is_instance(error, QM_IMPORT("astroid", "AstroidSyntaxError"))) {
        report_failure(linter, fileitem, error);
        return;
    }
    py::object syntax_error = qm::attr_or(error, undecodable ? QM_NAME("__cause__") : QM_NAME("error"), py::none());
    if (syntax_error.is_none()) syntax_error = error;
    py::object line = qm::attr_or(syntax_error, QM_NAME("lineno"), py::none());
    linter.attr("add_message")("syntax-error", "line"_a = line.is_none() ? py::int_(0) : line,
                               "col_offset"_a = qm::attr_or(syntax_error, QM_NAME("offset"), py::none()),
                               "args"_a = py::str("Parsing failed: '{}'").format(syntax_error),
                               "confidence"_a = high_confidence());
}

// Runs `step`; an ordinary error it raises is handed to `report` and swallowed.
template <typename Step, typename Report>
bool guarded(Step step, Report report) {
    try {
        step();
        return true;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        report(py::reinterpret_borrow<py::object>(e.value()));
        return false;
    }
}

// A module the interpreter cannot decode is one it cannot compile, although the library may decode it
// (as a whole, where the interpreter decodes it with a line end added: a punycode declaration): it
// is refused as the library refuses text it cannot decode. Only a regular file is opened, so that a
// named pipe cannot stop the run.
void require_decodable_module(py::object filepath, py::object modname) {
    try {
        qm::require_python_decodable(filepath);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_UnicodeError)) throw;
        py::object error = QM_IMPORT("astroid", "AstroidBuildingError")(
            py::str("Wrong or no encoding specified for {filename}."), "modname"_a = modname, "path"_a = filepath,
            "filename"_a = filepath);
        PyException_SetCause(error.ptr(), e.value().inc_ref().ptr());
        qm::raise(QM_IMPORT("astroid", "AstroidBuildingError"), error);
    }
}

// Whether the engine's name for the file at `filepath` is the name of another module of the project:
// looked up from the project's module search roots, in their order (whatever order sys.path has), the
// name leads to another file, or to a package. The engine names a file in a directory without an
// __init__.py after the file alone, so a management command `shop/management/commands/shop.py` in
// a `commands/` directory that is no package is named `shop`, like the application package.
bool names_another_project_module(py::handle search_roots, py::handle filepath, py::handle modname) {
    py::object spec;
    try {
        spec = QM_IMPORT("astroid.modutils", "file_info_from_modpath")(modname.attr("split")("."),
                                                                        "path"_a = search_roots);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;  // no module of the project answers to the name
    }
    py::object location = qm::attr(spec, QM_NAME("location"));
    if (location.is_none()) return true;  // a namespace package or a module built into the interpreter
    py::handle realpath = QM_IMPORT("os.path", "realpath");
    return !realpath(location).equal(realpath(filepath));
}

// A tree built for such a file stays out of the library's module cache: kept there under a name that
// belongs to another module, it would stand for that module in every later import of the process (its
// package's modules would no longer import), and only when the file happened to be built before that
// module, so that the records of the modules importing it depended on the order files were checked in.
void keep_out_of_module_cache(py::handle tree, py::handle modname) {
    py::object cache = qm::attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("astroid_cache"));
    PyObject *kept = PyDict_GetItemWithError(cache.ptr(), modname.ptr());
    if (!kept && PyErr_Occurred()) throw py::error_already_set();
    if (kept == tree.ptr() && PyDict_DelItem(cache.ptr(), modname.ptr()) < 0) throw py::error_already_set();
}

// The tree of one module, or the error that keeps it from being built: the callers below turn that
// error into a record. (The engine's own get_ast reports a file it cannot read or decode under an id
// of its own that no record carries, so such a module would pass for a clean one.) When the linter
// knows the project root, only a file inside it is opened.
py::object module_tree(py::object self, py::object filepath, py::object modname, py::object data) {
    py::handle manager = QM_IMPORT("astroid", "MANAGER");
    if (!data.is_none())
        return QM_IMPORT("astroid.builder", "AstroidBuilder")(manager).attr("string_build")(data, modname, filepath);
    py::object root = qm::attr_or(self, QM_NAME("quillmend_project_root"), py::none());
    if (!root.is_none()) qm::require_inside_root(root, filepath, "analysed");
    require_decodable_module(filepath, modname);
    py::object tree = manager.attr("ast_from_file")(filepath, modname, "source"_a = true);
    if (!root.is_none() && names_another_project_module(linter_search_roots(self), filepath, modname))
        keep_out_of_module_cache(tree, modname);
    return tree;
}

// The file to check that a module the engine found lies in, when that file is a directory (the engine
// expands a directory into its package's modules); null for any other module.
py::object expanded_directory(py::handle item, const py::set &files) {
    py::handle dirname = QM_IMPORT("os.path", "dirname");
    py::object path = QM_IMPORT("os.path", "normpath")(qm::attr(item, QM_NAME("filepath")));
    for (py::object parent = dirname(path); py::len(parent) && !parent.equal(path); parent = dirname(path)) {
        if (files.contains(parent)) return parent;
        path = parent;
    }
    return py::object();
}

// The modules to check. In a project run, a file that is a directory (a key ending in ".py" that names
// one, a module file replaced by one while the run goes on) is no package whose modules are checked:
// it is the one module, which cannot be read, and comes back as a record like a named pipe. Such a
// file is not given to the engine, and one it expanded all the same (replaced in the meantime) is
// told from what it found.
py::object project_file_descrs(py::object self, py::object files_or_modules) {
    py::object engine_step = QM_IMPORT("pylint.lint", "PyLinter").attr("_iterate_file_descrs");
    if (qm::attr_or(self, QM_NAME("quillmend_project_root"), py::none()).is_none())
        return engine_step(self, files_or_modules);
    py::list files, items;
    py::set named, directories;
    auto add_directory = [&](py::handle directory) {
        if (directories.contains(directory)) return;
        directories.add(directory);
        py::object name = qm::module_name_in_project(directory);
        items.append(this_module().attr("FileItem")(name, directory, name));
    };
    for (py::handle file : files_or_modules) {
        py::object path = QM_IMPORT("os.path", "normpath")(file);
        named.add(path);
        if (QM_IMPORT("os.path", "isdir")(path).cast<bool>())
            add_directory(path);
        else
            files.append(file);
    }
    for (py::handle item : engine_step(self, files)) {
        py::object directory = expanded_directory(item, named);
        if (directory)
            add_directory(directory);
        else
            items.append(item);
    }
    return py::iter(items);
}

py::object get_asts(py::object self, py::iterable fileitems, py::object data) {
    py::dict trees;
    for (py::handle handle : fileitems) {
        py::object fileitem = py::reinterpret_borrow<py::object>(handle);
        py::object name = qm::attr(fileitem, QM_NAME("name"));
        py::object filepath = qm::attr(fileitem, QM_NAME("filepath"));
        self.attr("set_current_module")(name, filepath);
        guarded([&] { trees[fileitem] = self.attr("get_ast")(filepath, name, data); },
                [&](py::object error) { report_build_failure(self, fileitem, error); });
    }
    return trees;
}

py::object lint_files(py::object self, py::dict trees, py::object check_astroid_module) {
    for (auto item : trees) {
        if (item.second.is_none()) continue;
        py::object fileitem = py::reinterpret_borrow<py::object>(item.first);
        guarded([&] { self.attr("_lint_file")(fileitem, item.second, check_astroid_module); },
                [&](py::object error) { report_failure(self, fileitem, error); });
    }
    return py::none();
}

// One module in a worker process of a parallel run.
py::object check_file(py::object self, py::object get_ast, py::object check_astroid_module, py::object fileitem) {
    py::object name = qm::attr(fileitem, QM_NAME("name"));
    py::object filepath = qm::attr(fileitem, QM_NAME("filepath"));
    self.attr("set_current_module")(name, filepath);
    py::object tree = py::none();
    bool built = guarded([&] { tree = get_ast(filepath, name); },
                         [&](py::object error) { report_build_failure(self, fileitem, error); });
    if (!built || tree.is_none()) return py::none();
    guarded([&] { self.attr("_lint_file")(fileitem, tree, check_astroid_module); },
            [&](py::object error) { report_failure(self, fileitem, error); });
    return py::none();
}

}  // namespace

void add_unchecked_module_members(py::dict &ns) {
    ns["get_ast"] = qm::method("get_ast", &module_tree, py::arg("self"), py::arg("filepath"), py::arg("modname"),
                               py::arg("data") = py::none());
    ns["_iterate_file_descrs"] = qm::method("_iterate_file_descrs", &project_file_descrs, py::arg("self"),
                                            py::arg("files_or_modules"));
    ns["_get_asts"] = qm::method("_get_asts", &get_asts, py::arg("self"), py::arg("fileitems"), py::arg("data"));
    ns["_lint_files"] = qm::method("_lint_files", &lint_files, py::arg("self"), py::arg("ast_mapping"),
                                   py::arg("check_astroid_module"));
    ns["_check_file"] = qm::method("_check_file", &check_file, py::arg("self"), py::arg("get_ast"),
                                   py::arg("check_astroid_module"), py::arg("file"));
}

}  // namespace checker
