// The whole-file fixer: the fixes of the whitelisted lines applied to the text of their files, handed
// back one file at a time or written over the files once every text is known.
#include "transformer.hpp"

#include <cerrno>

namespace transformer {
namespace {
using namespace pybind11::literals;

py::object transformer_logger();

py::object transform_files(py::object project_root, py::object whitelist) {
    // The settings modules the project run judges: a settings record of any of them gets its fix.
    py::object settings_modpath = qm::settings_modules_for_fixes(project_root, transformer_logger());
    py::object code_style = qm::peer::meta::get_code_style()(project_root);
    return qm::peer::diff::get_diff_plaintext()(
        "project_root"_a = project_root, "whitelist"_a = whitelist, "settings_modpath"_a = settings_modpath,
        "code_style"_a = code_style);
}

py::object transformer_logger() {
    return QM_IMPORT("logging", "getLogger")("quillmend.staticanalysis.transformer");
}

// Makes sure a rename in `directory` is on disk; a file system that cannot sync a directory is left
// as it is (the rename itself has happened).
void sync_directory(py::object directory) {
    py::module_ os = py::module_::import("os");
    py::object fd;
    try {
        fd = os.attr("open")(directory, os.attr("O_RDONLY"));
        os.attr("fsync")(fd);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
    }
    if (fd) os.attr("close")(fd);
}

// Replaces the regular file `target` by `text` so that, whatever happens on the way (a full disk, a
// file-size limit, the process killed), the file holds either its whole old or its whole new text:
// the text goes into a new file in the same directory, which is synced and then renamed over the
// target. The new file takes the target's permission bits (and its owner, where the process may set it).
// The text is written in `encoding`, the one the file was read in.
void replace_file(py::object target, py::object status, py::object text, py::object encoding) {
    py::module_ os = py::module_::import("os");
    py::module_ os_path = py::module_::import("os.path");
    py::object directory = os_path.attr("dirname")(target);
    py::tuple made = QM_IMPORT("tempfile", "mkstemp")("dir"_a = directory,
                                                      "prefix"_a = py::str(".") + py::str(os_path.attr("basename")(target)) + py::str("."),
                                                      "suffix"_a = ".tmp");
    py::object fd = made[0];
    py::object temporary = made[1];
    try {
        os.attr("fchmod")(fd, QM_IMPORT("stat", "S_IMODE")(status.attr("st_mode")));
        try {
            os.attr("fchown")(fd, status.attr("st_uid"), status.attr("st_gid"));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_PermissionError)) throw;
        }
        // Line ends exactly as the text holds them.
        py::object file = QM_IMPORT("builtins", "open")(fd, "w", "encoding"_a = encoding, "newline"_a = "");
        fd = py::none();  // the file object owns the descriptor from here on
        try {
            file.attr("write")(text);
            file.attr("flush")();
            os.attr("fsync")(file.attr("fileno")());
        } catch (...) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        os.attr("replace")(temporary, target);
    } catch (...) {
        if (!fd.is_none()) os.attr("close")(fd);
        try {
            os.attr("unlink")(temporary);
        } catch (py::error_already_set &) {
        }
        throw;
    }
    sync_directory(directory);
}

// Writes one fixed text over its file, and answers whether it was written. The file is the
// whitelisted path below the root; for a symbolic link inside the root, its target (the link stays a
// link). A file that has gone since its text was computed is not made anew, and a file that already
// holds the text is left untouched.
bool write_fixed_file(py::object project_root, py::object path, py::object text) {
    py::module_ os = py::module_::import("os");
    py::object full =
        py::module_::import("os.path").attr("join")(os.attr("fspath")(project_root), os.attr("fspath")(path));
    qm::require_inside_root(project_root, full, "whitelisted");
    py::object target = py::module_::import("os.path").attr("realpath")(full);
    py::object status;
    try {
        status = os.attr("stat")(target);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
        transformer_logger().attr("warning")("Not writing %r: the file has been removed since it was fixed.", path);
        return false;
    }
    // Read and written as Python decodes it: a byte order mark and a coding declaration are kept.
    qm::PythonSource current = qm::read_python_source(target, py::str(""));
    if (current.text.equal(text)) return false;
    // A file the process may not write stays refused, as writing into it would be.
    if (!os.attr("access")(target, os.attr("W_OK")).cast<bool>()) {
        py::object error = py::reinterpret_borrow<py::object>(PyExc_PermissionError)(
            EACCES, os.attr("strerror")(EACCES), target);
        qm::raise(PyExc_PermissionError, error);
    }
    replace_file(target, status, text, current.encoding);
    return true;
}

py::list trasform_files_in_place(py::module_ m, py::object project_root, py::object whitelist) {
    // Every text is computed before the first file is touched, so a failure writes nothing.
    py::dict transformed_files;
    for (py::handle fixed : m.attr("transform_files")("project_root"_a = project_root, "whitelist"_a = whitelist)) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(fixed);
        transformed_files[pair[1]] = pair[0];
    }

    py::list written;
    for (auto item : transformed_files) {
        py::object path = py::reinterpret_borrow<py::object>(item.first);
        if (write_fixed_file(project_root, path, py::reinterpret_borrow<py::object>(item.second))) written.append(path);
    }
    return written;
}

}  // namespace

void init_files(py::module_ &m) {
    m.attr("FixedFile") = qm::peer::diff::FixedFile();
    m.attr("ReplacementPair") = qm::peer::diff::ReplacementPair();
    qm::def(m, "transform_files", &transform_files, py::arg("project_root"), py::arg("whitelist"),
            "The fixed text of every whitelisted file, computed one file at a time as it is asked for.");
    qm::def(
        m, "trasform_files_in_place",
        [m](py::object project_root, py::object whitelist) { return trasform_files_in_place(m, project_root, whitelist); },
        py::arg("project_root"), py::arg("whitelist"),
        "Fix every whitelisted file and write each whole text back; the paths written, in order.");
}

}  // namespace transformer
