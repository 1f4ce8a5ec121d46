// A ready linter: the driver's reporter and options, and every registered rule checker.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

// Built for each linter, so that no two linters share the default list of `settings-files`.
py::tuple linter_options() {
    return qm::option_table({
        {"settings-files", "csv", py::list(), "<file>[,<file>...]",
         "Specify which files are django settings files. They should be import paths."},
        {"root-urlconf", "string", py::str(""), "<str>", "Specify the ROOT_URLCONF import path to use."},
        {"django-version", "string", py::str("3.3"), "<str>", "Specify the Django version being checked."},
    });
}

}  // namespace

py::object create_linter(py::object linter_class, py::object jobs) {
    py::module_ driver = this_module();
    py::object reporter = driver.attr("Reporter")();
    py::object linter = linter_class("reporter"_a = reporter, "options"_a = linter_options());

    py::object by_category = linter.attr("msgs_store").attr("_msgs_by_category");
    by_category["R"] = py::list();
    by_category["W"] = py::list();

    // No parallel jobs for 0: the engine's option holds integers only (it refuses None), and its own
    // default, 1, is the linting in this process.
    if (!jobs.equal(py::int_(0))) linter.attr("set_option")("jobs", jobs);

    // The rule checkers declare __implements__, which the engine answers with a deprecation notice
    // for every checker of every linter.
    qm::without_warning(PyExc_DeprecationWarning, "Using the __implements__ inheritance pattern", [&] {
        for (py::handle checker_class : driver.attr("python_checker_classes"))
            linter.attr("register_checker")(checker_class(linter));
    });
    return linter;
}

void init_create_linter(py::module_ &m) {
    qm::def(m, "create_linter", &checker::create_linter, py::arg("linter_class"), py::arg("jobs") = 0);
}

}  // namespace checker
