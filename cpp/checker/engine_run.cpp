// The engine's check of the requested files, in this process or in worker processes, with the module
// search roots it adds for them in a fixed order.
//
// The engine names each file it checks after the first module search path entry that holds it, and
// for the check puts the directory above each file's top package (its package base) in front of the
// search path. Its own check keeps those directories in a set, so they came in the order of their
// texts' hashes, which change with the interpreter's hash seed: in a project with `src/manage.py` and
// a package at the root (`docs/__init__.py`), both the root and `src/` are package bases, and
// `src/shop/models.py` was `shop.models` under some seeds and `src.shop.models` (`src` a namespace
// package from the root) under others, where no module was named as the settings module manage.py
// names and every settings record was lost. Here the package bases lead the search path deepest first,
// so each file is named from its own package base (`shop.models`, as the package names project files)
// under every hash seed. The check itself then runs with the project's module search roots in front
// of the bases, so that the project's imports resolve as the project lays its modules out, alike in
// this process and in the workers.
#include "checker.hpp"

namespace checker {
namespace {

// The package bases of the files, as the engine finds them, deepest first: a directory below another
// sorts after it as text, so in reverse order it comes before it. Of the bases that hold a file, the
// first is then the file's own (a directory between a file and its package base holds an
// __init__.py, so it is no package base of any file).
py::list engine_search_roots(py::object self, py::object files_or_modules) {
    return package_bases(files_or_modules, self.attr("config").attr("source_roots"));
}

// The module search path of the check itself: the project's module search roots first, in their
// order, then the package bases. The bases name the files, but one that is no search root of the
// project must not decide what the project's imports resolve to: from a `commands/` directory without
// __init__.py in front, `import shop` would find the management command `shop.py`, not the package.
py::list check_search_roots(py::object self, py::list engine_roots) {
    py::object project_roots = linter_search_roots(self);
    if (project_roots.is_none()) return engine_roots;
    py::list ordered(project_roots);
    for (py::handle root : engine_roots)
        if (!ordered.contains(root)) ordered.append(root);
    return ordered;
}

// The module search path (the list `search_path`) holds `before` again; nothing here throws.
void put_back_search_path(py::handle search_path, py::handle before) {
    if (PyList_Check(search_path.ptr()) && PyList_SetSlice(search_path.ptr(), 0, PY_SSIZE_T_MAX, before.ptr()) < 0)
        PyErr_Clear();
}

// `body` with the engine's search roots `roots` in front of the module search path. The engine's scope
// puts the path back afterwards, also on error, but not when an exception of the host stops it on its
// way in, nor in a child forked meanwhile from another thread: there it is put back here.
void with_engine_search_roots(py::list roots, const std::function<void()> &body) {
    py::object search_path = py::module_::import("sys").attr("path");
    py::object before = py::reinterpret_steal<py::object>(PySequence_List(search_path.ptr()));  // a copy
    if (!before) throw py::error_already_set();
    qm::UndoneInForkedChild undone([search_path, before] { put_back_search_path(search_path, before); });
    try {
        within(QM_IMPORT("pylint.lint.utils", "augmented_sys_path")(roots), [&](py::object) { body(); });
    } catch (...) {
        put_back_search_path(search_path, before);
        throw;
    }
}

// The engine's check in this process: every tree built, then every module linted, with the rule
// checkers open.
void check_in_this_process(py::object self, py::list fileitems) {
    within(self.attr("_astroid_module_checker")(), [&](py::object check_module) {
        py::object trees = self.attr("_get_asts")(fileitems, py::none());
        self.attr("_lint_files")(trees, check_module);
    });
}

}  // namespace

py::list package_bases(py::object files, py::object source_roots) {
    py::handle discover = QM_IMPORT("pylint.lint.expand_modules", "discover_package_path");
    py::set roots;
    for (py::handle file : files) roots.add(discover(file, source_roots));
    py::list ordered(roots);
    ordered.attr("sort")(py::arg("reverse") = true);
    return ordered;
}

void within(py::object scope, const std::function<void(py::object)> &body) {
    py::object exit = scope.attr("__exit__");
    py::object entered = scope.attr("__enter__")();
    try {
        body(entered);
    } catch (py::error_already_set &e) {
        py::object trace = e.trace() ? py::reinterpret_borrow<py::object>(e.trace()) : py::none();
        if (!qm::truthy(exit(e.type(), e.value(), trace))) throw;
        return;
    } catch (...) {
        exit(py::none(), py::none(), py::none());
        throw;
    }
    exit(py::none(), py::none(), py::none());
}

void check_in_search_roots(py::object self, py::object files_or_modules) {
    self.attr("initialize")();
    // One path given as text is one file, as for the engine (never a sequence of one-letter names).
    py::object files = files_or_modules;
    if (py::isinstance<py::str>(files)) files = py::make_tuple(files);
    if (qm::truthy(self.attr("config").attr("recursive"))) files = py::tuple(self.attr("_discover_files")(files));
    py::list roots = engine_search_roots(self, files);
    py::list fileitems;
    with_engine_search_roots(roots, [&] { fileitems = py::list(self.attr("_iterate_file_descrs")(files)); });
    py::list check_roots = check_search_roots(self, roots);
    with_engine_search_roots(check_roots, [&] {
        int parallel = PyObject_RichCompareBool(self.attr("config").attr("jobs").ptr(), py::int_(1).ptr(), Py_GT);
        if (parallel < 0) throw py::error_already_set();
        if (parallel)
            check_in_parallel(self, fileitems, check_roots);
        else
            check_in_this_process(self, fileitems);
    });
}

py::object linter_search_roots(py::handle self) {
    py::object root = qm::attr_or(self, QM_NAME("quillmend_project_root"), py::none());
    if (root.is_none()) return root;
    py::object roots = qm::attr_or(self, QM_NAME("quillmend_search_roots"), py::none());
    if (roots.is_none()) {
        roots = qm::project_search_roots(root);
        py::setattr(self, QM_NAME("quillmend_search_roots"), roots);
    }
    return roots;
}

}  // namespace checker
