// The whole-file fixer: the fixes of the whitelisted lines applied to the text of their files, handed
// back one file at a time or written over the files once every text is known.
#include "transformer.hpp"

#include <string>
#include <vector>

#include "writing.hpp"

namespace transformer {
namespace {
using namespace pybind11::literals;

// The module's setting of how long one in-place call waits, in all, for locked files.
constexpr const char *LOCK_WAIT_SETTING = "LOCK_WAIT_SECONDS";
constexpr double LOCK_WAIT_SECONDS = 30.0;

// The project's settings modules and code style, which every fix of its files needs: a settings
// record of any of the settings modules the project run judges gets its fix.
py::dict project_arguments(py::object project_root) {
    py::dict arguments;
    arguments["project_root"] = project_root;
    arguments["settings_modpath"] = qm::settings_modules_for_fixes(project_root, transformer_logger());
    arguments["code_style"] = qm::peer::meta::get_code_style()(project_root);
    return arguments;
}

// The line numbers and message ids of one whitelisted file, `where` naming it in errors.
py::dict checked_lines(py::handle lines, const std::string &where) {
    if (!qm::is_mapping(lines)) qm::raise_wrong_kind(where, "a mapping of line numbers to message ids", lines);
    py::dict checked;
    for (py::handle item : lines.attr("items")()) {
        py::object line = item[py::int_(0)];
        if (!qm::line_number(line)) {
            if (py::isinstance<py::str>(line))
                qm::raise(PyExc_ValueError, where + " has the line " + qm::shown(line) + ", which is no line number");
            qm::raise_wrong_kind(where + " keys", "line numbers (an int)", line);
        }
        checked[line] = qm::require_texts(item[py::int_(1)], where + "[" + qm::shown(line) + "]", "message ids");
    }
    return checked;
}

// The whitelist a host builds from the records of a project run, checked whole before any file is read:
// file paths to {line number: message ids}. An entry of another shape is a TypeError naming it (a
// ValueError for a line given as a text that is no number). The copy handed on holds each line's ids as
// a list, so that ids given as an iterator are read once.
py::dict checked_whitelist(py::handle whitelist) {
    if (!qm::is_mapping(whitelist))
        qm::raise_wrong_kind("whitelist", "a mapping of file paths to {line number: message ids}", whitelist);
    py::dict checked;
    for (py::handle item : whitelist.attr("items")()) {
        py::object path = item[py::int_(0)];
        if (!qm::is_text_path(path)) qm::raise_wrong_kind("whitelist keys", "file paths (str or os.PathLike)", path);
        checked[path] = checked_lines(item[py::int_(1)], "whitelist[" + qm::shown(path) + "]");
    }
    return checked;
}

qm::typed::FixedFiles transform_files(qm::typed::Path project_root, qm::typed::Whitelist whitelist) {
    qm::require_project_root(project_root, "project_root");
    py::dict checked = checked_whitelist(whitelist);
    return qm::peer::diff::get_diff_plaintext()("whitelist"_a = checked, **project_arguments(project_root));
}

py::object fixed_files_and_sources(py::object project_root, py::object whitelist) {
    return qm::peer::diff::fixed_files_and_sources()("whitelist"_a = whitelist, **project_arguments(project_root));
}

// The paths written before an error, on the error itself (`error.written`), so that the caller learns
// what has changed. An error that takes no attributes goes on without.
void tell_what_was_written(py::error_already_set &e, const py::list &written) {
    if (PyObject_SetAttrString(e.value().ptr(), "written", py::list(written).ptr()) != 0) PyErr_Clear();
}

// How long one in-place call waits, in all, for files other processes hold locked: the module's
// LOCK_WAIT_SECONDS as the host left it, a number of seconds of at least 0.
LockWaiting lock_waiting(py::module_ m) {
    py::object value = m.attr(LOCK_WAIT_SETTING);
    double seconds = -1;
    if (PyNumber_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        seconds = PyFloat_AsDouble(value.ptr());
        if (seconds == -1 && PyErr_Occurred()) throw py::error_already_set();
    }
    if (!(seconds >= 0))  // NaN too
        qm::raise(PyExc_ValueError, std::string("transformer.") + LOCK_WAIT_SETTING +
                                        " must be a number of seconds, 0 or more, not " + py::repr(value).cast<std::string>());
    return {seconds, seconds};
}

py::list trasform_files_in_place(py::module_ m, py::object project_root, py::object whitelist) {
    qm::require_project_root(project_root, "project_root");
    whitelist = checked_whitelist(whitelist);
    LockWaiting waiting = lock_waiting(m);
    py::list written;
    StagingFolders folders;  // held until every new file is put in place or removed
    std::vector<StagedFile> staged;
    size_t committed = 0;
    try {
        // Every text is computed, and every new file written beside its target, before the first file
        // is replaced: a failure up to then changes nothing.
        std::vector<py::tuple> fixed;
        for (py::handle item : m.attr("_fixed_files_and_sources")(project_root, whitelist))
            fixed.push_back(py::reinterpret_borrow<py::tuple>(item));
        for (const py::tuple &pair : fixed) {
            py::tuple file = pair[0];
            auto made = stage(project_root, file[1], file[0], pair[1], folders);
            if (made) staged.push_back(*made);
        }
        for (; committed < staged.size(); ++committed) commit(staged[committed], waiting, written);
    } catch (py::error_already_set &e) {
        for (size_t i = committed; i < staged.size(); ++i) discard(staged[i]);
        tell_what_was_written(e, written);
        throw;
    } catch (...) {
        for (size_t i = committed; i < staged.size(); ++i) discard(staged[i]);
        throw;
    }
    return written;
}

}  // namespace

void init_files(py::module_ &m) {
    m.attr(LOCK_WAIT_SETTING) = py::float_(LOCK_WAIT_SECONDS);
    m.attr("FixedFile") = qm::peer::diff::FixedFile();
    m.attr("ReplacementPair") = qm::peer::diff::ReplacementPair();
    qm::def(m, "transform_files", &transform_files, py::arg("project_root"), py::arg("whitelist"),
            "The fixed text of every whitelisted file, computed one file at a time as it is asked for.");
    qm::def(m, "_fixed_files_and_sources", &fixed_files_and_sources, py::arg("project_root"), py::arg("whitelist"),
            "As transform_files, each FixedFile with the text it was computed from: (FixedFile, source text).");
    qm::def(
        m, "trasform_files_in_place",
        [m](qm::typed::Path project_root, qm::typed::Whitelist whitelist) -> qm::typed::PathTexts {
            return trasform_files_in_place(m, project_root, whitelist);
        },
        py::arg("project_root"), py::arg("whitelist"),
        "Fix every whitelisted file and write each whole text back; the paths written, in order. A file that "
        "changed since its fix was computed, that a new file would part from its owner or other names, or that "
        "other processes still hold locked once the call has waited LOCK_WAIT_SECONDS in all, is left alone "
        "with a warning and not listed. An error carries the paths written before it as `written`.");
}

}  // namespace transformer
