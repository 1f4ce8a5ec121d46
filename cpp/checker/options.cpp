// The options of a project run, tried on a linter of the run's kind before any work: the host's
// `config` and its default Django series, and the project's [tool.quillmend] table. The host's are
// its own: a value the lint engine refuses is an error of the call. The project's are its owner's: a
// refused value costs that option, with a warning, and the call goes on.
#include "project_run.hpp"

#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

// The key of the project's configuration that the file selection reads, which is no engine option.
constexpr const char *SELECTION_KEY = "directories";
// The engine's option whose patterns the run expands itself, below the project root.
constexpr const char *SOURCE_ROOTS = "source-roots";

// An option name as the engine reads it: "max_columns" is "max-columns".
py::str engine_name(py::handle key) { return py::str(key).attr("replace")("_", "-"); }

}  // namespace

OptionCheck::OptionCheck(py::object project_root) : project_root_(std::move(project_root)) {
    linter_ = create_linter(this_module().attr("Linter"), py::int_(0));
    // The engine's own options and those of every rule checker: the linter is one of its checkers.
    for (py::handle provider : linter_.attr("get_checkers")())
        for (py::handle option : provider.attr("options")) names_.add(option[py::int_(0)]);
}

std::string OptionCheck::refusal(py::handle key, py::handle value) {
    try {
        linter_.attr("set_option")(key, value);
        return "";
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        if (e.matches(PyExc_ValueError)) return py::str(e.value());
        return refused_option_text(key, value, qm::describe(e));
    }
}

py::dict OptionCheck::host_options(py::object config, py::object default_django_version) {
    std::string refused = refusal(py::str("django-version"), default_django_version);
    if (!refused.empty()) qm::raise(PyExc_ValueError, "default_django_version: " + refused);
    py::dict kept;
    py::list unknown;
    for (auto item : py::dict(config)) {
        py::str key = py::reinterpret_borrow<py::str>(item.first);
        if (key.equal(py::str(SELECTION_KEY))) {
            if (!qm::is_list_of_texts(item.second))
                qm::raise(PyExc_ValueError, "config: the option 'directories' takes a list of directory paths, not " +
                                                qm::shown(item.second));
            kept[key] = item.second;
            continue;
        }
        if (!names_.contains(engine_name(key))) {
            unknown.append(key);
            continue;
        }
        py::object value = py::reinterpret_borrow<py::object>(item.second);
        if (engine_name(key).equal(py::str(SOURCE_ROOTS))) value = source_roots_in_project(value, project_root_, refused);
        if (value && (refused = refusal(key, value)).empty()) {
            kept[key] = value;
            continue;
        }
        qm::raise(PyExc_ValueError, "config: " + refused);
    }
    if (py::len(unknown)) warn_unknown(unknown);
    return kept;
}

py::dict OptionCheck::project_options(py::dict config) {
    py::dict kept;
    for (auto item : config) {
        if (!py::str(item.first).equal(py::str(SELECTION_KEY))) {
            std::string refused = refusal(item.first, item.second);
            if (!refused.empty()) {
                // On the logger of the other warnings about the table.
                qm::peer::meta::logger().attr("warning")("Ignoring \"%s\" of the project's [tool.quillmend]: %s.",
                                                         item.first, refused);
                continue;
            }
        }
        kept[item.first] = item.second;
    }
    return kept;
}

// One warning for the call, naming each key and the option it most likely meant.
void OptionCheck::warn_unknown(py::list keys) {
    py::handle close_matches = QM_IMPORT("difflib", "get_close_matches");
    py::list named;
    for (py::handle key : keys) {
        py::list matches = close_matches(engine_name(key), names_, "n"_a = 1);
        py::str text = py::repr(key);
        if (py::len(matches)) text = py::str("{} (did you mean {!r}?)").format(text, matches[0]);
        named.append(text);
    }
    qm::peer::checker::logger().attr("warning")("Ignoring config keys that name no option of the lint: %s.", py::str(", ").attr("join")(named));
}

}  // namespace checker
