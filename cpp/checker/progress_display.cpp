// The progress display of a lint, on the host's standard error. Nobody may be reading it (a service run
// without a terminal, standard error a pipe whose reader has gone): its writes then fail, and a display
// is no reason for a call to fail. The display writes through a stream that turns itself off at the
// first error writing: the call goes on, and its records come back.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

// The display's stream writes to `target` while it is not None; an ordinary error writing it sets it
// to None (an exception of the host still reaches the host).
constexpr const char *TARGET = "target";

template <typename Step>
void while_writable(py::object self, Step step) {
    py::object target = qm::attr_or(self, QM_NAME(TARGET), py::none());
    if (target.is_none()) return;
    try {
        step(target);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        py::setattr(self, QM_NAME(TARGET), py::none());
    }
}

py::object make_display_stream(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "The progress display's stream: writes to `target` until writing it fails once, then drops them.";
    ns["__init__"] = qm::init([](py::object self, py::object target) { py::setattr(self, QM_NAME(TARGET), target); },
                              py::arg("self"), py::arg("target"));
    ns["write"] = qm::method(
        "write", [](py::object self, py::object text) { while_writable(self, [&](py::object target) { target.attr("write")(text); }); },
        py::arg("self"), py::arg("text"));
    ns["flush"] = qm::method(
        "flush", [](py::object self) { while_writable(self, [](py::object target) { target.attr("flush")(); }); },
        py::arg("self"));
    ns["isatty"] = qm::method(
        "isatty",
        [](py::object self) {
            bool terminal = false;
            while_writable(self, [&](py::object target) { terminal = qm::truthy(target.attr("isatty")()); });
            return terminal;
        },
        py::arg("self"));
    ns["encoding"] = QM_IMPORT("builtins", "property")(py::cpp_function(
        [](py::object self) -> py::object {
            py::object target = qm::attr_or(self, QM_NAME(TARGET), py::none());
            return qm::attr_or(target, QM_NAME("encoding"), py::none());
        },
        py::arg("self")));
    return qm::make_class(m, "DisplayStream", py::make_tuple(), ns);
}

}  // namespace

py::object new_progress_display() {
    py::object progress = this_module().attr("Progress");
    py::object console_class;
    try {
        console_class = py::module_::import("rich.console").attr("Console");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        return progress();
    }
    // The host's standard error as it is now (the display's own stand-in for it while it shows, if any,
    // left out).
    py::object target = qm::attr_or(py::module_::import("sys"), QM_NAME("stderr"), py::none());
    target = qm::attr_or(target, QM_NAME("rich_proxied_file"), target);
    return progress("console"_a = console_class("file"_a = this_module().attr("DisplayStream")(target)));
}

void init_progress_display(py::module_ &m) { make_display_stream(m); }

}  // namespace checker
