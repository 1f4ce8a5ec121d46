// HtmlLinter: runs the template checkers over a list of template paths.
#include "project_run.hpp"

namespace checker {

void init_html_linter(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "Runs every template checker over a list of template paths and gathers their records.";
    // Set per instance: a list in the class namespace would be shared by every linter.
    ns["__init__"] = qm::init(
        [](py::object self) { self.attr("messages") = py::list(); }, py::arg("self"));
    ns["check"] = qm::method(
        "check",
        [](py::object self, py::object files) {
            // This is the attribute's own list, not a copy, so extending it updates the linter.
            // Nothing empties it here: a second `check` appends after the first one's records.
            py::list messages = self.attr("messages");
            py::object classes = qm::peer::checker::module().attr("html_checker_classes");
            for (py::handle checker_class : classes) {
                py::object template_checker = checker_class();
                template_checker.attr("check")(files);
                // Gathered after each checker, so if a later one raises, the earlier records are
                // kept.
                messages.attr("extend")(template_checker.attr("messages"));
            }
        },
        py::arg("self"), py::arg("files"));
    qm::make_class(m, "HtmlLinter", py::tuple(), ns);
}

}  // namespace checker
