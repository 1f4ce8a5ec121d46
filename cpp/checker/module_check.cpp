// The engine tokenises every module before it walks it. The tokens serve the suppression comments
// alone (no registered checker reads tokens, and the linter itself is no token checker), and a
// comment suppresses only where it holds the engine's pragma marker, or the product's that
// process_tokens turns into it. A module whose text holds neither marker is walked without being
// tokenised, which spares a pass of the standard library's tokenizer over every such file; any
// other module goes through the engine's own steps.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

// Whether the module's text mentions a pragma marker; true when the text cannot be read here (the
// engine then reads it itself). Python source is in an ASCII-compatible encoding, so the markers
// are searched for in the raw bytes.
bool may_hold_pragma(py::handle node) {
    py::object stream = qm::attr(node, QM_NAME("stream"))();
    if (stream.is_none()) return true;
    py::object data = qm::read_and_close(stream);
    if (!PyBytes_Check(data.ptr())) return true;
    for (const char *marker : {"pylint:", "quillmend:"}) {
        int found = PySequence_Contains(data.ptr(), py::bytes(marker).ptr());
        if (found < 0) throw py::error_already_set();
        if (found == 1) return true;
    }
    return false;
}

// The engine's step for one module, less the tokenising where no suppression comment can be found:
// an empty token list is what the comment scan would have acted on.
py::object check_astroid_module(py::object self, py::object node, py::object walker, py::object rawcheckers,
                                py::object tokencheckers) {
    // The walker prints the traceback of the first exception that leaves a checker's hook on standard
    // error, which is the host's. The module's record says what failed, and the host's own exception
    // (its time limit) goes on to the host, so the walker is told that it has already said so.
    walker.attr(QM_NAME("exception_msg")) = py::bool_(true);
    if (py::len(tokencheckers) != 0 || may_hold_pragma(node))
        return QM_IMPORT("pylint.lint", "PyLinter")
            .attr("_check_astroid_module")(self, node, walker, rawcheckers, tokencheckers);
    if (!qm::truthy(qm::attr(node, QM_NAME("pure_python")))) {
        self.attr("add_message")("raw-checker-failed", "args"_a = qm::attr(node, QM_NAME("name")));
    } else {
        self.attr("process_tokens")(py::list());
        if (qm::truthy(qm::attr(self, QM_NAME("_ignore_file")))) return py::bool_(false);
        for (py::handle raw_checker : rawcheckers) raw_checker.attr("process_module")(node);
    }
    walker.attr("walk")(node);
    return py::bool_(true);
}

}  // namespace

void add_module_check_members(py::dict &ns) {
    ns["_check_astroid_module"] =
        qm::method("_check_astroid_module", &check_astroid_module, py::arg("self"), py::arg("node"),
                   py::arg("walker"), py::arg("rawcheckers"), py::arg("tokencheckers"));
}

}  // namespace checker
