// The whole-file fixer: the fixes of the whitelisted lines applied to the text of their files, handed
// back one file at a time or written over the files once every text is known.
#include "transformer.hpp"

namespace transformer {
namespace {
using namespace pybind11::literals;

py::object transform_files(py::object project_root, py::object whitelist) {
    py::module_ meta = qm::import_package_module("meta");
    py::object settings_modpath = meta.attr("get_settings_modpath")(project_root);
    py::object code_style = meta.attr("get_code_style")(project_root);
    return qm::import_package_module("diff").attr("get_diff_plaintext")(
        "project_root"_a = project_root, "whitelist"_a = whitelist, "settings_modpath"_a = settings_modpath,
        "code_style"_a = code_style);
}

void write_text(py::object full_path, py::object text) {
    py::object file = py::module_::import("builtins").attr("open")(full_path, "w");
    try {
        file.attr("write")(text);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
}

py::list trasform_files_in_place(py::module_ m, py::object project_root, py::object whitelist) {
    // Every text is computed before the first file is touched, so a failure writes nothing.
    py::dict transformed_files;
    for (py::handle fixed : m.attr("transform_files")("project_root"_a = project_root, "whitelist"_a = whitelist)) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(fixed);
        transformed_files[pair[1]] = pair[0];
    }

    py::object join = py::module_::import("os.path").attr("join");
    py::object fspath = py::module_::import("os").attr("fspath");
    py::list written;
    for (auto item : transformed_files) {
        py::object path = py::reinterpret_borrow<py::object>(item.first);
        write_text(join(fspath(project_root), fspath(path)), py::reinterpret_borrow<py::object>(item.second));
        written.append(path);
    }
    return written;
}

}  // namespace

void init_files(py::module_ &m) {
    py::module_ diff = qm::import_package_module("diff");
    m.attr("FixedFile") = diff.attr("FixedFile");
    m.attr("ReplacementPair") = diff.attr("ReplacementPair");
    qm::def(m, "transform_files", &transform_files, py::arg("project_root"), py::arg("whitelist"),
            "The fixed text of every whitelisted file, computed one file at a time as it is asked for.");
    qm::def(
        m, "trasform_files_in_place",
        [m](py::object project_root, py::object whitelist) { return trasform_files_in_place(m, project_root, whitelist); },
        py::arg("project_root"), py::arg("whitelist"),
        "Fix every whitelisted file and write each whole text back; the paths written, in order.");
}

}  // namespace transformer
