#include "qm/module_resolution.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"
#include "qm/peers.hpp"
#include "qm/project_files.hpp"

#include <deque>
#include <vector>

namespace qm {
namespace {

py::dict astroid_trees() { return attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("astroid_cache")); }

py::dict remembered_lookups() { return attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("_mod_file_cache")); }

py::object real_path(py::handle path) { return QM_IMPORT("os.path", "realpath")(path); }

bool starts_with(py::handle text, py::handle prefix) { return truthy(text.attr("startswith")(prefix)); }

// `directory` with one path separator at its end, so that a prefix test matches whole names only.
py::object as_prefix(py::handle directory) {
    py::handle separator = QM_IMPORT("os", "sep");
    if (truthy(directory.attr("endswith")(separator))) return py::reinterpret_borrow<py::object>(directory);
    return directory.attr("__add__")(separator);
}

// Whether the resolved `path` is the resolved `root` or lies below it.
bool within(py::handle path, py::handle root) { return py::str(path).equal(root) || starts_with(path, as_prefix(root)); }

// The directory a module search path entry names ("" is the working directory), or null for an entry
// that names none (no text, or a NUL byte in it).
py::object entry_directory(py::handle entry, py::handle resolve) {
    if (!PyUnicode_Check(entry.ptr())) return py::object();
    try {
        return resolve(py::len(entry) ? entry : py::str("."));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::object();
    }
}

// The first name of a dotted module name.
py::object top_level(py::handle modname) { return modname.attr("partition")(".")[py::int_(0)]; }

// ---- links out of the project -----------------------------------------------------------------

// The real path of the call's project root: the root of its scope, or the working directory for a call
// that takes no root; None when neither can be told.
py::object project_root_for_modules() {
    py::object root = project_root_of_call();
    if (!root.is_none()) return root;
    try {
        return real_path(QM_IMPORT("os", "getcwd")());
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return py::none();
    }
}

// Whether the path `absolute` (links not resolved) passes through the project: it lies below the root,
// or below a module search path entry that resolves to a directory inside it.
bool reached_through(py::handle root, py::handle absolute) {
    if (starts_with(absolute, as_prefix(root))) return true;
    for (py::handle entry : py::module_::import("sys").attr("path")) {
        py::object directory = entry_directory(entry, QM_IMPORT("os.path", "abspath"));
        if (directory && starts_with(absolute, as_prefix(directory)) && within(real_path(directory), root)) return true;
    }
    return false;
}

// Whether the module `modname`, whose file the module search path reaches as `location`, is reached
// through the project and yet lies outside its root once symbolic links are resolved (a link out of
// the project): then a warning on the meta logger says it is not read, once per module and call.
bool leads_out_of_project(py::handle modname, py::handle location) {
    py::object root = project_root_for_modules();
    if (root.is_none()) return false;
    if (within(real_path(location), root)) return false;
    if (!reached_through(root, QM_IMPORT("os.path", "abspath")(location))) return false;
    warn_once_per_call(peer::meta::logger(), py::str("Not reading the module %s from %s: it lies outside the project root."),
                       py::make_tuple(modname, location));
    return true;
}

// ---- the module search path as it is now -------------------------------------------------------

// A directory as the finder sees it: its subdirectories and module files by top-level name (`shop`
// for `shop/`, `shop.py` and `shop.cpython-311-x86_64-linux-gnu.so`), and which of them are links.
struct Listing {
    bool listed = false;  // false: no directory that can be listed
    py::dict by_name;     // top-level name -> the names of the entries that may provide it
    py::set directories;
    py::set links;
};

// One search path entry: the directory as the finder joins names to it, and whether it lies in the
// library directories.
struct Entry {
    py::object directory;
    bool library = false;
    bool archive = false;  // something other than a directory (a zip archive) that may provide any name
};

// A module the finder reaches: a regular package (its directory) or a module file.
struct Found {
    py::object path;  // null: not sure what the finder reaches
    bool package = false;
};

// The module search path as it is now, each directory listed once: what an opening call asks of it
// for every kept tree.
class SearchPathView {
  public:
    SearchPathView(py::handle libraries, py::object root) : root_(std::move(root)) {
        for (py::handle item : py::module_::import("sys").attr("path")) {
            py::object directory = entry_directory(item, QM_IMPORT("os.path", "abspath"));
            if (!directory) continue;
            Entry entry{directory, lies_in_library(as_prefix(real_path(directory)), libraries), false};
            if (!listing(directory).listed) {
                if (!truthy(QM_IMPORT("os.path", "exists")(directory))) continue;
                entry.archive = true;
            }
            entries_.push_back(entry);
        }
    }

    // Whether an entry in the library directories (`library`) or outside them holds a package, a part
    // of one or a module of the top-level name of `modname`, or may hold anything (an archive).
    bool provides(py::handle modname, bool library) {
        py::object name = top_level(modname);
        for (const Entry &entry : entries_)
            if (entry.library == library && (entry.archive || listing(entry.directory).by_name.contains(name)))
                return true;
        return false;
    }

    // Whether the finder surely takes `modname` to `file` (as astroid records a tree's file: the path
    // the search path led to). It does when the first entry that holds the top-level name holds one
    // regular package or module of it, each further part of the name is the one regular package or
    // module of its name inside the package before, the last one lies at `file`, and no link on the
    // way to it leads out of the project; and the name is no module of the interpreter's own or of the
    // library directories. When not sure, false: the library's own look-up decides.
    bool surely_resolves_to(py::handle modname, py::handle file) {
        py::list parts = modname.attr("split")(".");
        if (builtin_names().contains(parts[0]) || provides(modname, true)) return false;
        Found found;
        for (const Entry &entry : entries_) {
            if (entry.archive) return false;
            if (!listing(entry.directory).by_name.contains(parts[0])) continue;
            found = part_in(entry.directory, parts[0]);
            break;
        }
        for (size_t i = 1; i < parts.size() && found.path; ++i)
            found = found.package ? part_in(found.path, parts[i]) : Found{};
        if (!found.path) return false;
        py::object path = found.package ? join(found.path, py::str("__init__.py")) : found.path;
        return path.equal(file) && stays_inside_project(path);
    }

  private:
    Listing &listing(py::handle directory) {
        if (index_.contains(directory)) return listings_[index_[directory].cast<size_t>()];
        index_[directory] = py::int_(listings_.size());
        Listing &listed = listings_.emplace_back();
        try {
            for (py::handle item : py::list(QM_IMPORT("os", "scandir")(directory))) {
                py::object name = attr(item, QM_NAME("name"));
                bool is_directory = truthy(attr(item, QM_NAME("is_dir"))());
                if (!is_directory && !truthy(name.attr("endswith")(module_suffixes()))) continue;
                py::object key = top_level(name);
                if (!listed.by_name.contains(key)) listed.by_name[key] = py::list();
                py::list(listed.by_name[key]).append(name);
                if (is_directory) listed.directories.add(name);
                if (truthy(attr(item, QM_NAME("is_symlink"))())) listed.links.add(name);
            }
            listed.listed = true;
        } catch (py::error_already_set &e) {
            if (!qm::matches(e, PyExc_OSError)) throw;
        }
        return listed;
    }

    static py::object join(py::handle directory, py::handle name) { return QM_IMPORT("os.path", "join")(directory, name); }

    // What `name` is inside `directory` when that is sure: the one entry of that name, a directory
    // holding __init__.py (a regular package) or the file `name.py`.
    Found part_in(py::handle directory, py::handle name) {
        Listing &listed = listing(directory);
        if (!listed.by_name.contains(name)) return {};
        py::list names = listed.by_name[name];
        if (names.size() != 1) return {};
        py::object entry = names[0];
        if (!listed.directories.contains(entry))
            return entry.equal(py::str(name).attr("__add__")(".py")) ? Found{join(directory, entry), false} : Found{};
        py::object package = join(directory, entry);
        Listing &inside = listing(package);
        bool regular = inside.by_name.contains("__init__") &&
                       py::list(inside.by_name["__init__"]).contains(py::str("__init__.py"));
        return regular && entry.equal(name) ? Found{package, true} : Found{};
    }

    // Whether the file found lies inside the project, or is not reached through it (see
    // leads_out_of_project). A link as the file itself makes it unsure.
    bool stays_inside_project(py::handle file) {
        py::object directory = QM_IMPORT("os.path", "dirname")(file);
        py::object name = QM_IMPORT("os.path", "basename")(file);
        if (listing(directory).links.contains(name)) return false;
        if (!real_directories_.contains(directory)) real_directories_[directory] = real_path(directory);
        py::object real = join(real_directories_[directory], name);
        return root_.is_none() || within(real, root_) || !reached_through(root_, file);
    }

    static py::tuple module_suffixes() { return py::tuple(QM_IMPORT("importlib.machinery", "all_suffixes")()); }
    static py::set builtin_names() { return py::set(py::module_::import("sys").attr("builtin_module_names")); }

    py::object root_;
    std::vector<Entry> entries_;
    std::deque<Listing> listings_;  // a deque: a listing stays where it is while others are added
    py::dict index_;                // directory -> its index in listings_
    py::dict real_directories_;     // directory -> its real path
};

// Whether a remembered look-up (astroid's module spec) still holds along the search path as it is now
// without asking again: one that led into a library directory, or to a module built into the
// interpreter, under a top-level name that no other directory provides.
bool lookup_holds(py::handle modname, py::handle spec, py::handle libraries, SearchPathView &view) {
    py::object location = attr_or(spec, QM_NAME("location"), py::none());
    if (location.is_none()) {
        // A namespace package names the directories of its parts, which the search path decides.
        if (!attr_or(spec, QM_NAME("submodule_search_locations"), py::none()).is_none()) return false;
    } else if (!lies_in_library(location, libraries)) {
        return false;
    }
    return !view.provides(modname, false);
}

// Forgets the look-ups that may not hold (lookup_holds). Failed look-ups stay: the call has just asked
// each of them again (a module added since is found), along the search path as it is now.
void forget_lookups_that_may_differ(py::handle libraries, SearchPathView &view) {
    py::dict remembered = remembered_lookups();
    py::handle failure = QM_IMPORT("astroid.exceptions", "AstroidBuildingError");
    py::list forgotten;
    for (auto item : remembered) {
        if (is_instance(item.second, failure)) continue;
        if (!lookup_holds(py::reinterpret_borrow<py::tuple>(item.first)[0], item.second, libraries, view))
            forgotten.append(item.first);
    }
    for (py::handle key : forgotten)
        if (PyDict_DelItem(remembered.ptr(), key.ptr()) < 0) throw py::error_already_set();
}

// Whether the module name leads to `file` along the search path as it is now: astroid's own look-up
// (remembered for the rest of the call), compared by real path.
bool resolves_to(py::handle modname, py::handle file) {
    py::object spec;
    try {
        spec = attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("file_from_module_name"))(modname, py::none());
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, QM_IMPORT("astroid.exceptions", "AstroidBuildingError"))) throw;
        return false;
    }
    py::object location = attr_or(spec, QM_NAME("location"), py::none());
    return PyUnicode_Check(location.ptr()) && real_path(location).equal(real_path(file));
}

[[noreturn]] void raise_outside(py::handle location) {
    raise(PyExc_ImportError, py::str("{} lies outside the project root").format(location));
}

// astroid.manager's module look-up, replaced while a ModulesInsideProject lives: the library's own,
// then a module that leads out of the project is refused as a missing one (an ImportError). The
// module's package is looked up first (through the manager, which remembers it): one that leads out
// stops the search before the library reads a file of it (it reads a package's __init__.py to see
// whether the package extends its path).
py::object look_up_inside_project(py::handle found, py::object modpath, py::object path, py::object context_file) {
    if (path.is_none() && context_file.is_none() && py::len(modpath) > 1) {
        py::object package = py::str(".").attr("join")(modpath[py::slice(0, py::len(modpath) - 1, 1)]);
        try {
            attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("file_from_module_name"))(package, py::none());
        } catch (py::error_already_set &e) {
            if (!qm::matches(e, QM_IMPORT("astroid.exceptions", "AstroidBuildingError"))) throw;
            raise(PyExc_ImportError, py::str("No package {}").format(package));
        }
    }
    py::object spec = found(modpath, path, context_file);
    py::object location = attr_or(spec, QM_NAME("location"), py::none());
    if (PyUnicode_Check(location.ptr()) && leads_out_of_project(py::str(".").attr("join")(modpath), location))
        raise_outside(location);
    return spec;
}

}  // namespace

py::list library_directories() {
    py::dict paths = QM_IMPORT("sysconfig", "get_paths")();
    py::list directories;
    for (const char *key : {"stdlib", "platstdlib", "purelib", "platlib"})
        if (paths.contains(key)) directories.append(QM_IMPORT("os.path", "join")(paths[key], ""));
    return directories;
}

bool lies_in_library(py::handle file, py::handle directories) {
    if (!PyUnicode_Check(file.ptr())) return true;  // built by the library itself, from no file
    return starts_with(file, py::tuple(py::reinterpret_borrow<py::object>(directories)));
}

py::list trees_resolving_elsewhere(py::handle passed_over) {
    py::list libraries = library_directories();
    SearchPathView view(libraries, project_root_for_modules());
    forget_lookups_that_may_differ(libraries, view);
    py::set skipped(py::reinterpret_borrow<py::object>(passed_over));
    py::handle exists = QM_IMPORT("os.path", "exists");
    py::list elsewhere;
    for (auto item : astroid_trees()) {
        if (skipped.contains(item.first)) continue;
        py::object file = attr_or(item.second, QM_NAME("file"), py::none());
        if (!PyUnicode_Check(file.ptr())) continue;  // built by the library itself
        if (lies_in_library(file, libraries) && !view.provides(item.first, false)) continue;
        if (view.surely_resolves_to(item.first, file)) continue;
        if (!truthy(exists(file))) continue;  // built from a text, for no file
        if (!resolves_to(item.first, file)) elsewhere.append(item.first);
    }
    return elsewhere;
}

py::object module_file_inside_project(py::handle modname) {
    py::list parts = modname.attr("split")(".");
    py::object location = py::none();
    for (size_t count = 1; count <= parts.size(); ++count) {
        py::object modpath = parts[py::slice(0, count, 1)];
        location = attr(QM_IMPORT("astroid.modutils", "file_info_from_modpath")(modpath), QM_NAME("location"));
        if (PyUnicode_Check(location.ptr()) && leads_out_of_project(py::str(".").attr("join")(modpath), location))
            raise_outside(location);
    }
    return location;
}

ModulesInsideProject::ModulesInsideProject()
    : manager_module_(py::module_::import("astroid.manager")),
      saved_(attr(manager_module_, QM_NAME("file_info_from_modpath"))),
      undone_(manager_module_, QM_NAME("file_info_from_modpath")) {
    py::object found = saved_;
    manager_module_.attr(QM_NAME("file_info_from_modpath")) = py::cpp_function(
        [found](py::object modpath, py::object path, py::object context_file) {
            return look_up_inside_project(found, modpath, path, context_file);
        },
        py::arg("modpath"), py::arg("path") = py::none(), py::arg("context_file") = py::none());
}

ModulesInsideProject::~ModulesInsideProject() {
    put_back_attribute(manager_module_, QM_NAME("file_info_from_modpath"), saved_);
}

}  // namespace qm
