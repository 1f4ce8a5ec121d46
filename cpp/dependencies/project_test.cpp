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

// The module tree of one Python file, or None when the file cannot be read as Python source of
// this interpreter (a Python 2 file, text in another encoding, null bytes): such a file is passed
// over, not a reason to fail the whole test.
py::object parse_python_file(py::object path) {
    if (!py::cast<bool>(path.attr("is_file")())) return py::none();  // a directory named *.py, a broken link
    try {
        py::object text = path.attr("read_text")();
        return QM_IMPORT("ast", "parse")(text, "filename"_a = py::str(path));
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_UnicodeDecodeError) || e.matches(PyExc_SyntaxError) || e.matches(PyExc_ValueError))
            return py::none();
        throw;
    }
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
            py::object is_django = m.attr("is_django_node");
            for (py::handle path : QM_IMPORT("pathlib", "Path")(project_root).attr("rglob")("*.py")) {
                py::object tree = parse_python_file(py::reinterpret_borrow<py::object>(path));
                if (!tree.is_none() && truthy(is_django(tree))) return true;
            }
            return false;
        },
        py::arg("project_root"), "True when the directory holds a Django project.");
}

}  // namespace dependencies
