// Requirement files that include others: pip's `-r` / `--requirement` and `-c` / `--constraint` lines,
// followed from the project's requirements.txt. An included file is read relative to the file that
// names it, only inside the project root, and each file once, so that a cycle of includes ends. Each
// file is decoded as pip decodes it.
#include "dependencies.hpp"

#include <string>
#include <utility>
#include <vector>

namespace dependencies {
namespace {
using namespace pybind11::literals;

constexpr const char *INCLUDE_OPTIONS[] = {"-r", "--requirement", "-c", "--constraint"};

// The byte order marks pip knows, each with the encoding of what follows it; the UTF-32 ones first, as
// the little-endian one starts with the UTF-16 one.
constexpr const char *BYTE_ORDER_MARKS[][2] = {
    {"BOM_UTF8", "utf-8"},        {"BOM_UTF32_LE", "utf-32-le"}, {"BOM_UTF32_BE", "utf-32-be"},
    {"BOM_UTF16_LE", "utf-16-le"}, {"BOM_UTF16_BE", "utf-16-be"},
};

py::object dependencies_logger() { return qm::peer::dependencies::logger(); }

bool starts_with(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string trimmed(const std::string &text) {
    const char *blanks = " \t\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The file an include line names, or "" when the line includes nothing. The option is written as pip
// reads it: "-r file", "-rfile", "--requirement file", "--requirement=file"; a comment starts at a "#"
// after a blank.
std::string included_file(std::string line) {
    auto comment = line.find(" #");
    if (comment != std::string::npos) line.erase(comment);
    auto tab_comment = line.find("\t#");
    if (tab_comment != std::string::npos) line.erase(tab_comment);
    line = trimmed(line);
    for (const char *option : INCLUDE_OPTIONS) {
        std::string name(option);
        if (!starts_with(line, name)) continue;
        std::string rest = line.substr(name.size());
        bool long_option = starts_with(name, "--");
        if (long_option && !rest.empty() && rest[0] == '=') return trimmed(rest.substr(1));
        if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) return trimmed(rest);
        // A short option may hold its value directly ("-rbase.txt"); a longer option name
        // ("--requirements-file") is no include.
        if (!long_option) return trimmed(rest);
    }
    return std::string();
}

// The text of requirement file bytes as pip decodes them: after a byte order mark in its encoding (a
// requirements.txt that `pip freeze >` wrote in PowerShell is UTF-16), else as UTF-8, else in the
// locale's encoding. Where pip would fail, what is readable is kept: characters a marked encoding does
// not allow are replaced, and bytes that neither UTF-8 nor the locale's encoding decode are dropped.
py::str decode_requirement_file(py::object data) {
    py::module_ codecs = py::module_::import("codecs");
    for (const auto &mark : BYTE_ORDER_MARKS) {
        py::object bytes = codecs.attr(mark[0]);
        if (py::cast<bool>(data.attr("startswith")(bytes)))
            return data[py::slice(py::int_(py::len(bytes)), py::none(), py::none())].attr("decode")(mark[1], "replace");
    }
    py::object text = qm::decoded_or_null(data, py::str("utf-8"));
    if (!text) text = qm::decoded_or_null(data, QM_IMPORT("locale", "getpreferredencoding")(false));
    if (!text) text = data.attr("decode")("utf-8", "ignore");
    return text;
}

// The files the include lines of a requirement file name, in file order, relative to that file.
py::list includes_of(py::object path) {
    py::list found;
    py::object content = requirement_file_text(path);
    py::object directory = path.attr("parent");
    for (py::handle line : content.attr("splitlines")()) {
        std::string target = included_file(py::cast<std::string>(line));
        // A NUL byte names no file.
        if (!target.empty() && target.find('\0') == std::string::npos) found.append(directory.attr("__truediv__")(py::str(target)));
    }
    return found;
}

// Whether an included file is to be read: a regular file inside the project root. Any other is
// passed over with a warning: pip would fail on a missing one, and one outside the root is none of
// the project's files.
bool is_readable_include(py::object root, py::object path) {
    const char *passing_over = "Django version resolution passes over the included requirement file";
    if (!qm::inside_root_or_warn(root, path, dependencies_logger(), passing_over)) return false;
    const char *reason = nullptr;
    try {
        if (!py::cast<bool>(path.attr("exists")()))
            reason = "it does not exist";
        else if (!py::cast<bool>(path.attr("is_file")()))
            reason = "it is no regular file";
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        reason = "its status cannot be read";  // a folder on the way that may not be searched
    }
    if (!reason) return true;
    qm::warn_once_per_call(dependencies_logger(), py::str(std::string(passing_over) + " %s: %s."),
                           py::make_tuple(py::str(path), reason));
    return false;
}

}  // namespace

py::str requirement_file_text(py::object path) {
    return decode_requirement_file(qm::read_and_close(qm::open_regular_file(path, "rb")));
}

py::object search_requirement_files(py::object root, py::object path, const RequirementFileSearch &search_file) {
    py::handle realpath = QM_IMPORT("os.path", "realpath");
    py::handle relpath = QM_IMPORT("os.path", "relpath");
    py::set seen;
    seen.add(realpath(path));
    // Depth first, in file order: a file's own requirements, then those of the files it includes.
    std::vector<std::pair<py::object, py::object>> pending{{path, path.attr("name")}};
    while (!pending.empty()) {
        auto [file, label] = pending.back();
        pending.pop_back();
        py::object details = search_file(file, label);
        if (!details.is_none()) return details;
        // A file that cannot be read was passed over by search_file, with a warning: it includes nothing.
        py::list included = qm::or_else([&]() -> py::object { return includes_of(file); }, py::list());
        std::vector<std::pair<py::object, py::object>> next;
        for (py::handle handle : included) {
            py::object target = py::reinterpret_borrow<py::object>(handle);
            py::object key = realpath(target);
            if (seen.contains(key)) continue;
            seen.add(key);
            if (!is_readable_include(root, target)) continue;
            next.emplace_back(target, QM_IMPORT("pathlib", "Path")(relpath(target, root)).attr("as_posix")());
        }
        pending.insert(pending.end(), next.rbegin(), next.rend());
    }
    return py::none();
}

}  // namespace dependencies
