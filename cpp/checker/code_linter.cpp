// The snippet linter: one source text held in memory, linted as the module at a given path.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

// "app/models.py" -> "app.models": ".py" goes wherever it occurs, then "/" becomes ".".
py::object module_name_of(py::object filepath) {
    return filepath.attr("replace")(".py", "").attr("replace")("/", ".");
}

py::object file_item_of(py::object filepath) {
    py::object name = module_name_of(filepath);
    return this_module().attr("FileItem")(name, filepath, name);
}

// Asks every name of the tree for its first inferred value, so that inference has run over the
// whole tree before the rule checkers walk it. A name that cannot be inferred (one bound nowhere the
// library can see, such as a name from an unresolved star import) is passed over: it must not keep
// the rule checkers from the rest of the snippet. Other errors reach the engine.
void check_names(py::object tree) {
    py::object names = tree.attr("nodes_of_class")(QM_IMPORT("astroid.nodes", "Name"));
    py::handle inference_error = QM_IMPORT("astroid.exceptions", "InferenceError");
    for (py::handle node : names) {
        try {
            py::object values = qm::attr(node, QM_NAME("infer"))();
            PyObject *first = PyIter_Next(values.ptr());
            if (!first) {
                if (PyErr_Occurred()) throw py::error_already_set();
                continue;  // no value at all
            }
            Py_DECREF(first);
        } catch (py::error_already_set &e) {
            if (!e.matches(inference_error)) throw;
        }
    }
}

py::object check_text(py::object linter_class, py::object self, py::object code, py::args args, py::kwargs kwargs) {
    self.attr("quillmend_provided_code") = code;
    return linter_class.attr("check")(self, *args, **kwargs);
}

py::object get_ast(py::object self, py::object filepath, py::object modname, py::object data) {
    py::object atok = qm::peer::helpers::build_atok()(self.attr("quillmend_provided_code"), "modname"_a = modname,
                                                      "absolute_path"_a = filepath, "shared"_a = true);
    py::object tree = atok.attr("tree");
    check_names(tree);
    return tree;
}

py::object iterate_file_descrs(py::object self, py::object files_or_modules) {
    return QM_IMPORT("builtins", "map")(py::cpp_function(&file_item_of, py::arg("filepath")), files_or_modules);
}

}  // namespace

void init_code_linter(py::module_ &m) {
    py::object linter_class = m.attr("Linter");
    py::dict ns;
    ns["__doc__"] = "Lints the source text given to `check` as the module at each path it is asked to check.";
    ns["check"] = qm::method(
        "check",
        [linter_class](py::object self, py::object code, py::args args, py::kwargs kwargs) {
            return check_text(linter_class, self, code, args, kwargs);
        },
        py::arg("self"), py::arg("code"));
    ns["get_ast"] = qm::method("get_ast", &get_ast, py::arg("self"), py::arg("filepath"), py::arg("modname"),
                               py::arg("data") = py::none());
    ns["_iterate_file_descrs"] =
        qm::method("_iterate_file_descrs", &iterate_file_descrs, py::arg("self"), py::arg("files_or_modules"));
    qm::make_class(m, "CodeLinter", py::make_tuple(linter_class), ns);
    qm::def(m, "check_names", &check_names, py::arg("tree"));
}

}  // namespace checker
