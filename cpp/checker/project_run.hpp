// The project run's parts of the checker module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

#include <string>

namespace checker {
namespace py = pybind11;

void init_meta_message(py::module_ &m);  // get_meta_messages
void init_html_linter(py::module_ &m);   // HtmlLinter
void init_project_run(py::module_ &m);
// A TypeError, FileNotFoundError or ValueError naming the argument of get_messages that is of the wrong
// kind, or names no project root (run_arguments.cpp).
void check_run_arguments(py::object project_root, py::object files, py::object config, py::object jobs,
                         py::object default_django_version);

// The engine's option `source-roots` as a project run gives it (source_roots.cpp): the directories
// below the project root that the value's patterns name, each as a pattern matching only itself. Null,
// with the reason in `refused`, when a pattern leads outside the root; nothing there is listed.
py::object source_roots_in_project(py::handle value, py::handle project_root, std::string &refused);

// The options of a run tried, before any work, on a linter of the run's kind (options.cpp).
class OptionCheck {
  public:
    explicit OptionCheck(py::object project_root);
    // The host's config less the keys that name no option of the lint (named in one warning): a
    // value the engine refuses, or a default Django series it refuses, is a ValueError naming it.
    py::dict host_options(py::object config, py::object default_django_version);
    // The project's configuration less the values the engine refuses, each named in a warning.
    py::dict project_options(py::dict config);

  private:
    // Why the engine refuses the value of the option `key`, or "" when it takes it.
    std::string refusal(py::handle key, py::handle value);
    void warn_unknown(py::list keys);

    py::object project_root_;
    py::object linter_;
    py::set names_;
};   // get_messages, get_python_messages, get_html_messages, get_all_message_codes

}  // namespace checker
