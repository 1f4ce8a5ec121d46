/*
 * Defines the Python extension module `checker`: on import, each init function in turn receives
 * the same module object, on which the project run later looks up functions by name.
 */
#include "checker.hpp"
#include "project_run.hpp"

PYBIND11_MODULE(checker, m) {
    m.doc() = "Lint driver: project runs and snippet checks over the Django rule checkers.";
    checker::init_registration(m);
    checker::init_progress_display(m);
    checker::init_linter(m);
    checker::init_code_linter(m);
    checker::init_meta_message(m);
    checker::init_html_linter(m);
    checker::init_project_run(m);
    checker::init_snippet_check(m);
    checker::init_reporter(m);
    checker::init_create_linter(m);
    checker::init_parallel_run(m);
    checker::init_exit_release(m);
}
