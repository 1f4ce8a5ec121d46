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

// The engine keeps what a linter's message store answers about a message id in one cache of the
// store class, keyed by the store itself and without a bound: every linter a long-running host ever
// made would stay alive in it, store and message definitions (some 60 KB a call). The entries are
// dropped before a new linter is made, so at most the last call's store is kept. A store only finds
// its own entries there: the linter of an outer call under way at most looks a few ids up again.
void forget_earlier_message_stores() {
    py::handle store = QM_IMPORT("pylint.message.message_definition_store", "MessageDefinitionStore");
    qm::attr(qm::attr(store, QM_NAME("get_message_definitions")), QM_NAME("cache_clear"))();
}

}  // namespace

py::object create_linter(py::object linter_class, py::object jobs) {
    forget_earlier_message_stores();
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
