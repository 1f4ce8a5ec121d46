// Whether a directory holds a Django project: a manage.py anywhere under it, a Django requirement
// in its dependency files, or a Python file that imports Django at its top level.
#include "dependencies.hpp"

namespace dependencies {
namespace {
using namespace pybind11::literals;

using qm::truthy;

bool is_django_node(py::object node) {
    py::handle import_cls = QM_IMPORT("ast", "Import");
    py::handle import_from_cls = QM_IMPORT("ast", "ImportFrom");
    for (py::handle child : QM_IMPORT("ast", "iter_child_nodes")(node)) {
        if (qm::is_instance(child, import_cls)) {
            for (py::handle alias : qm::attr(child, QM_NAME("names")))
                if (py::str(qm::attr(alias, QM_NAME("name"))).equal(py::str("django"))) return true;
        } else if (qm::is_instance(child, import_from_cls)) {
            py::object module = qm::attr(child, QM_NAME("module"));
            if (module.is_none()) continue;
            if (module.equal(py::str("django")) || py::cast<bool>(module.attr("startswith")("django.")))
                return true;
        }
    }
    return false;
}

bool has_manage_file(py::object project_root) {
    try {
        qm::peer::meta::get_manage_file()(project_root);
        return true;
    } catch (py::error_already_set &e) {
        if (e.matches(qm::peer::meta::ManageFileMissingError())) return false;
        throw;
    }
}

// The module tree of one Python file (a directory entry), or None when the file cannot be read as
// Python source of this interpreter (a Python 2 file, text in another encoding, null bytes), is no
// regular file (a directory named *.py, a broken link, a named pipe) or, through a symbolic link, lies
// outside the project root: such a file is passed over, not a reason to fail the whole test.
py::object parse_python_file(py::handle entry, py::handle project_root) {
    py::object path = qm::attr(entry, QM_NAME("path"));
    if (qm::attr(entry, QM_NAME("is_symlink"))().cast<bool>() && !qm::lies_inside_root(project_root, path))
        return py::none();
    try {
        py::object text = qm::read_regular_file(path);
        return qm::parse_python(text, py::dict("filename"_a = path));
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_UnicodeDecodeError) || e.matches(PyExc_SyntaxError) || e.matches(PyExc_ValueError) ||
            qm::matches(e, PyExc_OSError))
            return py::none();
        throw;
    }
}

// Whether a Python file below the project root imports Django at its top level. The files come in
// the order of the standard recursive glob (`**/*.py`): a directory's own before those of its
// subdirectories, linked directories not entered.
bool has_django_module(py::handle project_root, py::handle is_django) {
    qm::DirectoryWalk walk(qm::path_text(project_root));
    py::object directory;
    py::list entries;
    while (walk.next(directory, entries)) {
        for (py::handle entry : entries) {
            if (!qm::attr(entry, QM_NAME("name")).attr("endswith")(".py").cast<bool>()) continue;
            py::object tree = parse_python_file(entry, project_root);
            if (!tree.is_none() && truthy(is_django(tree))) return true;
        }
        for (py::handle entry : entries)
            if (qm::entry_is_real_directory(entry)) walk.enter(qm::attr(entry, QM_NAME("path")));
    }
    return false;
}

}  // namespace

void init_project_test(py::module_ &m) {
    qm::def(m, "is_django_node", &is_django_node, py::arg("node"),
            "True when a top-level statement of the (standard ast) tree imports django or from django.");
    qm::def(
        m, "is_django_repository",
        [m](qm::typed::Path project_root) {
            if (has_manage_file(project_root)) return true;
            if (truthy(m.attr("resolve_django_version")(project_root))) return true;
            return has_django_module(project_root, m.attr("is_django_node"));
        },
        py::arg("project_root"), "True when the directory holds a Django project.");
}

}  // namespace dependencies
