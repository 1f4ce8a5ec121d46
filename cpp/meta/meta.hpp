// The parts of the meta module (project discovery and configuration), each defining its names on
// the module, and the few C++ functions they share.
#pragma once
#include "qm/qm.hpp"

#include <functional>
#include <string>

namespace meta {
namespace py = pybind11;

void init_config(py::module_ &m);          // pyproject.toml: ProjectConfig and CodeStyle
void init_layout(py::module_ &m);          // manage.py and the project root
void init_settings_modules(py::module_ &m);  // get_settings_files: the settings modules of a project
void init_setting_values(py::module_ &m);  // STATIC_URL and ROOT_URLCONF
void init_file_selection(py::module_ &m);  // the files to check in a project

// The module's logger.
py::object logger();

// The searches hand out lazy sequences (qm/lazy.hpp): nothing runs before the first request, and the
// step (with whatever it holds, such as open directory listings) is released at the end or an error.
using qm::make_lazy;

// get_toml_config(project_root).
py::dict get_toml_config(py::handle project_root);

// get_manage_file(target); raises ManageFileMissingError.
py::object get_manage_file(py::handle target);

// The project's settings modules, as the lint names their files: the modules something in the project
// names as DJANGO_SETTINGS_MODULE, else (where a manage.py names none) settings.py files and the
// modules of packages named settings. A file that cannot be read or parsed names nothing and is
// logged. With `warn_when_none`, a project with a manage.py and no settings module is logged too.
py::list settings_modules(py::handle project_root, bool warn_when_none);

// The absolute names of the modules the settings module `modpath` (the file `path`) imports everything
// from (`from .base import *`), in statement order; none when the file cannot be read or parsed.
py::list star_imported_modules(py::handle path, py::handle modpath);

using qm::fs_bytes;  // paths as the file system sees them (qm/files.hpp)
using qm::fs_text;

// The text form of a listed path and its importability (see is_importable_python_file). An absolute
// path is judged by its part below `base` (the working directory when empty); ValueError for one
// outside it.
bool is_importable_python_path(const std::string &path_text, const std::string &base = std::string());

// The last part of a path ("" for "."), and the suffix of a name: from its last "." when that "." is
// neither its first nor its last character.
std::string final_name(const std::string &path);
std::string suffix_of(const std::string &name);

// Whether an entry of `ignored_modules` leaves out the path (as the file selection's walk names it).
bool is_owner_ignored_text(const std::string &path, py::handle ignored_modules);

// For its length, notes every ignore entry that leaves out a path of the selections of this thread, so
// that the entries that left nothing out can be named.
class IgnoreMatches {
  public:
    IgnoreMatches();
    ~IgnoreMatches();
    IgnoreMatches(const IgnoreMatches &) = delete;
    IgnoreMatches &operator=(const IgnoreMatches &) = delete;

    // One warning naming those of `entries` that left nothing out, if any.
    void warn_unmatched(py::handle entries) const;

  private:
    py::set matched_;
    py::set *saved_;
};

// The directories of the project's [tool.quillmend] (read from `path_config`) that the selection can walk
// below `root`: one that does not exist, is no directory or cannot be listed is passed over with a warning.
py::list walkable_configured_directories(py::handle directories, const std::string &root, py::handle path_config);

// Build `source` inside the settings-file evaluation scope: the os.path calls and environment
// defaults of the source are folded while it is built. `kwargs` go to the builder's string_build.
py::object build_settings_module(py::handle source, py::kwargs kwargs = py::kwargs());

// The whole text of a Python source file, decoded as the interpreter decodes it.
py::object read_text(py::handle path);

// modutils.file_from_modpath of a dotted module path; a module that leads out of the project (a
// symbolic link out of its root) is not found, as a missing one (qm::module_file_inside_project).
py::object file_from_dotted_modpath(py::handle modpath);

}  // namespace meta
