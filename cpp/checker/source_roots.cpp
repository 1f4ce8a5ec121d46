// The engine's option `source-roots` takes shell patterns, which its parser expands with the standard
// glob the moment the option is set: `/usr/**` from the host walked a whole system tree while the
// options were checked, `**` followed every link to a directory, out of the project too, and recursed
// once per level. A project run expands the patterns itself, below the project root only, and hands
// the engine the directories found, each as a pattern that matches just itself.
#include "project_run.hpp"

#include <string>
#include <vector>

#include "checker.hpp"

namespace checker {
namespace {
using namespace pybind11::literals;

py::object joined(py::handle directory, py::handle name) { return QM_IMPORT("os.path", "join")(directory, name); }

bool is_directory(py::handle path) { return QM_IMPORT("os.path", "isdir")(path).cast<bool>(); }

bool is_hidden(py::handle name) { return py::str(name).attr("startswith")(".").cast<bool>(); }

// Whether `path`, its links resolved, is the project root (`real_root`) or lies below it.
bool lies_in_root(py::handle path, py::handle real_root) {
    py::str real = QM_IMPORT("os.path", "realpath")(path);
    return real.equal(real_root) || qm::lies_inside_root(real_root, real);
}

// The directories below `top` (itself first), as the glob's `**` matches them: hidden ones left out;
// linked ones are not entered.
void add_tree(py::handle top, py::list &found) {
    qm::DirectoryWalk walk(py::reinterpret_borrow<py::object>(top));
    py::object directory;
    py::list entries;
    while (walk.next(directory, entries)) {
        found.append(directory);
        for (py::handle entry : entries)
            if (qm::entry_is_real_directory(entry) && !is_hidden(qm::attr(entry, QM_NAME("name"))))
                walk.enter(qm::attr(entry, QM_NAME("path")));
    }
}

// The directories in `directory` whose names match the pattern `part`, as the glob matches a part
// holding wildcards (a hidden name only for a pattern that begins with "." itself), less links that
// lead out of the project root.
void add_matches(py::handle directory, py::handle part, py::handle real_root, py::list &found) {
    py::list entries;
    try {
        entries = py::list(py::module_::import("os").attr("scandir")(directory));
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return;
    }
    for (py::handle entry : entries) {
        py::object name = qm::attr(entry, QM_NAME("name"));
        if (is_hidden(name) && !is_hidden(part)) continue;
        if (!qm::entry_is_directory(entry) || !QM_IMPORT("fnmatch", "fnmatchcase")(name, part).cast<bool>()) continue;
        py::object path = qm::attr(entry, QM_NAME("path"));
        if (!qm::attr(entry, QM_NAME("is_symlink"))().cast<bool>() || lies_in_root(path, real_root)) found.append(path);
    }
}

// `directory` joined with the name `part` when that is a directory that is the project root or lies
// below it.
void add_named(py::handle directory, py::handle part, py::handle real_root, py::list &found) {
    py::object path = joined(directory, part);
    if (!is_directory(path)) return;
    bool may_lead_out = qm::text_equals(part, "..") || QM_IMPORT("os.path", "islink")(path).cast<bool>();
    if (!may_lead_out || lies_in_root(path, real_root)) found.append(path);
}

// The directories a pattern (an absolute path, parts separated by "/") names below the project root,
// or false when the part without wildcards in front of the others lies outside the root. Only
// directories inside the root are listed; a directory is resolved only where a link or ".." may lead
// out, so that the time follows the tree, however deep.
bool expand_pattern(const py::str &pattern, py::handle real_root, py::list &found) {
    py::list parts = pattern.attr("split")("/");
    py::handle has_magic = QM_IMPORT("glob", "has_magic");
    size_t literal = 0;
    while (literal < parts.size() && !has_magic(parts[literal]).cast<bool>()) ++literal;
    py::str base = py::str("/").attr("join")(parts[py::slice(0, literal, 1)]);
    if (!py::len(base)) base = py::str("/");
    if (!lies_in_root(base, real_root)) return false;
    py::list current;
    if (is_directory(base)) current.append(base);
    for (size_t at = literal; at < parts.size(); ++at) {
        py::object part = parts[at];
        py::list next;
        for (py::handle directory : current) {
            if (!py::len(part))
                next.append(directory);
            else if (qm::text_equals(part, "**"))
                add_tree(directory, next);
            else if (has_magic(part).cast<bool>())
                add_matches(directory, part, real_root, next);
            else
                add_named(directory, part, real_root, next);
        }
        current = next;
    }
    for (py::handle directory : current) found.append(directory);
    return true;
}

}  // namespace

py::object source_roots_in_project(py::handle value, py::handle project_root, std::string &refused) {
    py::str real_root = QM_IMPORT("os.path", "realpath")(qm::path_text(project_root));
    // The engine's own reading of the value: a comma-separated text, each path's "~" and variables
    // expanded.
    py::object text = QM_IMPORT("pylint.config.utils", "_parse_rich_type_value")(value);
    py::list found;
    for (py::handle path : QM_IMPORT("pylint.utils", "_check_csv")(text)) {
        py::str pattern = QM_IMPORT("pylint.config.argument", "_path_transformer")(path);
        if (!expand_pattern(joined(real_root, pattern), real_root, found)) {
            refused = "the value " + qm::shown(value) + " of the option 'source-roots' leads outside the project root: " +
                      qm::shown(path);
            return py::object();
        }
    }
    py::list roots;
    for (py::handle directory : found) {
        if (py::str(directory).contains(",")) {
            refused = "the option 'source-roots' cannot name the directory " + qm::shown(directory) +
                      ": the lint engine reads a comma as the end of a path";
            return py::object();
        }
        roots.append(QM_IMPORT("glob", "escape")(directory));
    }
    return std::move(roots);
}

}  // namespace checker
