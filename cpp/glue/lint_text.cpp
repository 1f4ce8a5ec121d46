/*
 * Lints one source text held in memory with a newly created linter and returns the messages its
 * reporter gathered.
 */
#include "qm/lint_text.hpp"

#include "qm/peers.hpp"

namespace qm {
using namespace pybind11::literals;

py::object lint_text(py::handle code, py::handle filepath, py::handle settings_modpath) {
    py::object linter = peer::checker::create_linter()("linter_class"_a = peer::checker::CodeLinter());
    // Wrapped in a list, as a bare text would be read character by character.
    py::list settings_files;
    settings_files.append(settings_modpath);
    linter.attr("set_option")("settings-files", settings_files);
    py::list files;
    files.append(filepath);
    linter.attr("check")(code, "files_or_modules"_a = files);
    return linter.attr("reporter").attr("messages");
}

}  // namespace qm
