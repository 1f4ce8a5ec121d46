// The host's snippet check: one source text linted in memory, every record handed to the renderer.
#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

qm::typed::Records check_code(qm::typed::Text code, qm::typed::Text filepath, qm::typed::Text settings_modpath) {
    qm::require_snippet_arguments(code, filepath, settings_modpath);
    // The module is named after the path as text, whatever kind of path the host gave.
    py::str path = qm::path_text(filepath);
    // The modules the snippet imports are read as they are now.
    qm::CurrentTrees trees;
    py::object messages = qm::lint_text(code, path, settings_modpath);
    py::object logger = this_module().attr("logger");
    for (py::handle record : messages)
        if (py::str("fatal").equal(record["type"])) logger.attr("error")("Fatal message: %s", record);

    // Whatever path the renderer asks for, the text is the snippet.
    py::cpp_function code_reader([code](py::object) { return code; }, py::arg("path"));
    return qm::peer::render::render_message_centric_advice()(
        "messages"_a = messages, "settings"_a = py::dict(), "settings_modpath"_a = settings_modpath,
        "code_style"_a = py::dict(), "code_reader"_a = code_reader);
}

}  // namespace

void init_snippet_check(py::module_ &m) {
    qm::def(m, "check_code", &check_code, py::arg("code"), py::arg("filepath"), py::arg("settings_modpath"),
            "Snippet check: the advice for every record of `code` linted as the file `filepath`, the settings "
            "rules judging the settings module `settings_modpath`.");
}

}  // namespace checker
