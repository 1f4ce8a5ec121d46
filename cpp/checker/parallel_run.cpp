// How a parallel run is shared out among worker processes.
//
// The engine forks its workers from this process and hands each the next file to check, so every
// worker built, on its own, the trees of the project modules its files import (the models, above
// all) and of the Django and standard library modules that building those pulled in: on a project of
// a few hundred files most of the CPU of a parallel run went there, and on a busy machine the run
// took longer than one process. Before forking, the trees of the project modules that other
// requested files import are built here once, in the order the files were given, and the workers
// inherit them; each worker builds only the files nothing imports (views, tests, migrations), in
// parallel. And a worker is only started for every FILES_PER_WORKER requested files: for a dozen
// files, starting workers and what each builds again for itself (the Django modules its views and
// tests need) gain nothing measurable (10 files, 4 workers: from 10% slower to 30% faster than one
// process, depending on the moment; 41 files: 15% faster).
#include "checker.hpp"

#include <algorithm>
#include <string>

namespace checker {
namespace {

constexpr long FILES_PER_WORKER = 10;

// One import statement, as far as its first line shows it: `from <dots><module> import <names>` or
// `import <modules>`. A bracketed list of names is read up to the end of its first line.
py::handle import_line_pattern() {
    static PyObject *pattern = QM_IMPORT("re", "compile")(
        R"(^[ \t]*(?:from[ \t]+(\.*)([\w.]*)[ \t]+import[ \t]+\(?([\w, \t]*)|import[ \t]+([\w., \t]+)))",
        QM_IMPORT("re", "MULTILINE")).release().ptr();
    return pattern;
}

// `name` and the packages above it (a.b.c: a, a.b, a.b.c), all of which an import loads.
void add_with_packages(py::set &names, const std::string &name) {
    if (name.empty()) return;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
        names.add(py::str(name.substr(0, dot)));
    names.add(py::str(name));
}

// The words of a comma-separated list, each without its `as` alias.
std::vector<std::string> listed_names(py::handle text) {
    std::vector<std::string> names;
    if (text.is_none()) return names;
    for (py::handle item : text.attr("split")(",")) {
        py::list words = item.attr("split")();
        if (!words.empty()) names.push_back(py::str(words[0]));
    }
    return names;
}

// The package a relative import of module `module` starts from, `dots` levels up.
std::string relative_base(const std::string &module, bool is_package, size_t dots) {
    std::string base = module;
    for (size_t level = is_package ? 1 : 0; level < dots; ++level) {
        size_t dot = base.rfind('.');
        base = dot == std::string::npos ? "" : base.substr(0, dot);
    }
    return base;
}

// Adds the modules the source of module `module` imports, and the names it imports from a module
// (which may be modules themselves).
void add_imports(py::set &names, py::handle source, const std::string &module, bool is_package) {
    for (py::handle match : import_line_pattern().attr("finditer")(source)) {
        py::object plain = match.attr("group")(4);
        if (!plain.is_none()) {
            for (const std::string &name : listed_names(plain)) add_with_packages(names, name);
            continue;
        }
        std::string dots = py::str(match.attr("group")(1));
        std::string base = py::str(match.attr("group")(2));
        if (!dots.empty()) {
            std::string from = relative_base(module, is_package, dots.size());
            base = base.empty() ? from : (from.empty() ? base : from + "." + base);
        }
        add_with_packages(names, base);
        for (const std::string &name : listed_names(match.attr("group")(3)))
            if (!base.empty()) names.add(py::str(base + "." + name));
    }
}

// The names of the modules the requested files import. Only files the run may read are read (inside
// the project root, when the linter knows it); a file that cannot be read imports nothing here.
py::set imported_module_names(py::object self, py::list fileitems) {
    py::object root = qm::attr_or(self, QM_NAME("quillmend_project_root"), py::none());
    py::set names;
    for (py::handle item : fileitems) {
        py::object filepath = qm::attr(item, QM_NAME("filepath"));
        if (!root.is_none() && !qm::lies_inside_root(root, filepath)) continue;
        qm::hook_step([&] {
            py::object source = qm::read_regular_file(filepath);
            bool is_package = py::str(QM_IMPORT("os.path", "basename")(filepath)).equal(py::str("__init__.py"));
            add_imports(names, source, py::str(qm::attr(item, QM_NAME("name"))), is_package);
        });
    }
    return names;
}

// The trees of the requested files that other requested files import. A tree that cannot be built
// is left to the worker that checks the file, which reports it.
void build_imported_trees(py::object self, py::list fileitems) {
    py::set imported = imported_module_names(self, fileitems);
    for (py::handle item : fileitems) {
        py::object name = qm::attr(item, QM_NAME("name"));
        if (!imported.contains(name)) continue;
        qm::hook_step([&] { self.attr("get_ast")(qm::attr(item, QM_NAME("filepath")), name); });
    }
}

}  // namespace

py::object workers_for(py::object jobs, size_t file_count) {
    if (!PyLong_CheckExact(jobs.ptr())) return jobs;  // the engine's option checks it
    // A number of any size: one past the machine's integers asks for more workers than any project has.
    int beyond = 0;
    long long asked = PyLong_AsLongLongAndOverflow(jobs.ptr(), &beyond);
    if (asked == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (beyond < 0 || (beyond == 0 && asked <= 1)) return jobs;
    long long per_worker = this_module().attr("FILES_PER_WORKER").cast<long long>();
    long long most = static_cast<long long>(file_count) / std::max(per_worker, 1LL);
    return py::int_(std::max(beyond > 0 ? most : std::min(asked, most), 1LL));
}

void check_in_parallel(py::object self, py::list fileitems, py::list search_roots) {
    build_imported_trees(self, fileitems);
    py::object jobs = self.attr("config").attr("jobs");
    QM_IMPORT("pylint.lint.parallel", "check_parallel")(self, jobs, fileitems, search_roots);
}

void init_parallel_run(py::module_ &m) { m.attr("FILES_PER_WORKER") = FILES_PER_WORKER; }

}  // namespace checker
