// The parts of the meta module (project discovery and configuration), each defining its names on
// the module, and the few C++ functions they share.
#pragma once
#include "qm/qm.hpp"

#include <functional>
#include <string>

namespace meta {
namespace py = pybind11;

void init_config(py::module_ &m);          // pyproject.toml: ProjectConfig and CodeStyle
void init_layout(py::module_ &m);          // manage.py, the project root and the settings modules
void init_setting_values(py::module_ &m);  // STATIC_URL and ROOT_URLCONF
void init_file_selection(py::module_ &m);  // the files to check in a project

// logging.getLogger("quillmend.staticanalysis.meta").
py::object logger();

// The searches hand out lazy sequences (qm/lazy.hpp): nothing runs before the first request, and the
// step (with whatever it holds, such as open directory listings) is released at the end or an error.
using qm::make_lazy;

// get_toml_config(project_root).
py::dict get_toml_config(py::handle project_root);

// get_manage_file(target); raises ManageFileMissingError.
py::object get_manage_file(py::handle target);

// get_settings_files(target): lazy sequence of settings module paths. With `contain` (the public
// function, which a project run consumes) a manage.py that cannot be read or parsed and a settings
// file that cannot be named as a module are logged and passed over; without it their errors reach
// the consumer.
py::object get_settings_files(py::handle target, bool contain);

// A path (text or path object) as the bytes the file system sees, in the interpreter's file-system
// encoding, and back: file names that are not valid UTF-8 are carried through unchanged.
std::string fs_bytes(py::handle path);
py::str fs_text(const std::string &bytes);

// The text form of a listed path and its importability (see is_importable_python_file).
// Raises ValueError for an absolute path outside the working directory.
bool is_importable_python_path(const std::string &path_text);

// Build `source` inside the settings-file evaluation scope: the os.path calls and environment
// defaults of the source are folded while it is built. `kwargs` go to the builder's string_build.
py::object build_settings_module(py::handle source, py::kwargs kwargs = py::kwargs());

// The whole text of a Python source file, decoded as the interpreter decodes it.
py::object read_text(py::handle path);

// modutils.file_from_modpath of a dotted module path split at ".".
py::object file_from_dotted_modpath(py::handle modpath);

}  // namespace meta
