// Which files of a project to analyse: a depth-first walk of the chosen directories that keeps the
// importable Python modules and the HTML templates, minus what the ignore rules leave out.
#include "meta.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace meta {
using namespace pybind11::literals;

namespace {

// The normalised text of a path given as text or path object (no "." parts, no doubled or trailing
// separators), as the interpreter's path objects print it.
std::string normalised_path_text(py::handle path) {
    return fs_bytes(py::str(QM_IMPORT("pathlib", "Path")(path)));
}

std::string join_path(const std::string &directory, const std::string &name) {
    if (directory == ".") return name;
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

std::string final_name(const std::string &path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == "." ? std::string() : name;
}

// The suffix runs from the last "." of the name when that "." is neither its first nor its last
// character.
std::string suffix_of(const std::string &name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
    return name.substr(dot);
}

void remove_all(std::string &text, const std::string &part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

bool has_wildcard(py::handle entry) {
    for (Py_UCS4 wildcard : {'*', '?', '['}) {
        Py_ssize_t at = PyUnicode_FindChar(entry.ptr(), wildcard, 0, PY_SSIZE_T_MAX, 1);
        if (at == -2) throw py::error_already_set();
        if (at >= 0) return true;
    }
    return false;
}

// A log text with path texts filled in (texts may hold undecodable file-name bytes, so the message
// is put together by the interpreter).
template <typename... Args>
py::str message(const char *format, Args &&...args) {
    return py::str(format).attr("format")(std::forward<Args>(args)...);
}

// Whether `text` matches the shell pattern made of the entry followed by "*". Without wildcard
// characters in the entry that is a prefix test, done without building the pattern.
bool matches_entry_prefix(py::handle text, py::handle entry) {
    if (py::isinstance<py::str>(entry) && !has_wildcard(entry)) {
        Py_ssize_t found = PyUnicode_Tailmatch(text.ptr(), entry.ptr(), 0, PY_SSIZE_T_MAX, -1);
        if (found < 0) throw py::error_already_set();
        return found == 1;
    }
    py::object pattern = entry + py::str("*");
    return QM_IMPORT("fnmatch", "fnmatchcase")(text, pattern).cast<bool>();
}

bool is_owner_ignored_text(const std::string &path, py::handle ignored_modules) {
    if (py::len(ignored_modules) == 0) return false;
    std::string name = final_name(path);
    std::string module_name = name.substr(0, name.size() - suffix_of(name).size());
    std::string module_qname = path;
    remove_all(module_qname, ".py");
    remove_all(module_qname, ".html");

    py::str qname_text = fs_text(module_qname);
    if (qm::contains(ignored_modules, qname_text) || qm::contains(ignored_modules, fs_text(module_name))) return true;
    for (auto entry : ignored_modules)
        if (matches_entry_prefix(qname_text, entry)) return true;
    for (auto dot = module_name.find('.'); dot != std::string::npos; dot = module_name.find('.', dot + 1))
        if (qm::contains(ignored_modules, fs_text(module_name.substr(0, dot)))) return true;
    return false;
}

// `base`: the directory an absolute path is judged below (the working directory when empty).
bool should_ignore_text(const std::string &path, py::handle ignored_modules, const std::string &base = std::string()) {
    bool importable = false;
    try {
        importable = is_importable_python_path(path, base);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        // An absolute path outside the working directory cannot be judged as a module of the
        // project: it is taken as not importable.
        py::object log = logger();
        if (log.attr("isEnabledFor")(10).cast<bool>())
            log.attr("debug")(message("Not importable: \"{}\" lies outside the working directory", fs_text(path)));
    }
    if (!importable && suffix_of(final_name(path)) != ".html") return true;
    return is_owner_ignored_text(path, ignored_modules);
}

// The depth-first walk over a list of directories. Each directory listing stays open while the
// directories inside it are walked and is closed once its last entry is handled or the walk fails.
//
// With a project root, the walk does not depend on the working directory: a relative directory is
// taken below the root, an absolute one by its real path, and one that lies outside the root is
// passed over with a warning. The ignore rules see a path as the host wrote its directory (relative
// stays relative), and an absolute path is judged importable by its part below the root. Without a
// root, directories are read relative to the working directory.
class Walk {
  public:
    Walk(py::object directories, py::object ignored_modules, std::optional<std::string> project_root)
        : directories_(std::move(directories)), ignored_(std::move(ignored_modules)),
          root_(std::move(project_root)), logger_(logger()) {}
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    ~Walk() { close_listings(); }

    // The resolved path of the next selected file, or false at the end.
    bool next(std::string &resolved) {
        try {
            return advance(resolved);
        } catch (...) {
            close_listings();
            throw;
        }
    }

  private:
    struct Listing {
        std::string directory;  // as the ignore rules see it: relative when the scan started relative
        std::string location;   // where it is listed: below the root for a walk with one
        py::object entries;     // the os.scandir iterator
    };

    bool advance(std::string &resolved) {
        if (!pending_) pending_ = py::iter(directories_);
        for (;;) {
            if (listings_.empty()) {
                PyObject *directory = PyIter_Next(pending_.ptr());
                if (!directory) {
                    if (PyErr_Occurred()) throw py::error_already_set();
                    return false;
                }
                open_named(normalised_path_text(py::reinterpret_steal<py::object>(directory)));
                continue;
            }
            Listing &listing = listings_.back();
            PyObject *raw_entry = PyIter_Next(listing.entries.ptr());
            if (!raw_entry) {
                if (PyErr_Occurred()) throw py::error_already_set();
                close_top();
                continue;
            }
            py::object entry = py::reinterpret_steal<py::object>(raw_entry);
            std::string name = fs_bytes(qm::attr(entry, QM_NAME("name")));
            if (select(entry, join_path(listing.directory, name), join_path(listing.location, name), resolved))
                return true;
        }
    }

    // A directory the host (or the project's configuration) names. With a root, one outside it is
    // passed over; one that cannot be resolved is left to the listing, whose error ends the walk.
    void open_named(const std::string &directory) {
        if (!root_) {
            open(directory, directory);
            return;
        }
        bool absolute = !directory.empty() && directory[0] == '/';
        std::string location = absolute ? directory : directory == "." ? *root_ : join_path(*root_, directory);
        std::string real;
        if (!resolve(location, real)) {
            open(directory, location);
            return;
        }
        if (real != *root_ && !lies_under_root(real)) {
            logger_.attr("warning")(message("Skipping \"{}\": it lies outside the project root \"{}\"",
                                            fs_text(directory), fs_text(*root_)));
            return;
        }
        // An absolute directory is seen by its real path, so that a path through a link to the root
        // is judged below the root as well.
        open(absolute ? real : directory, absolute ? real : location);
    }

    // Handles one entry: enters a directory (pushing its listing) or answers whether a file is
    // selected, with its resolved path.
    bool select(py::handle entry, const std::string &relative_path, const std::string &location,
                std::string &resolved) {
        struct stat status;
        if (!resolve(location, resolved) || stat(resolved.c_str(), &status) != 0) {
            skip_unreadable(relative_path);
            return false;
        }
        if (status.st_size == 0) return false;
        if (qm::attr(entry, QM_NAME("is_dir"))("follow_symlinks"_a = false).cast<bool>()) {
            if (!is_owner_ignored_text(relative_path, ignored_)) open_subdirectory(relative_path, location);
            return false;
        }
        if (!S_ISREG(status.st_mode) || should_ignore_text(relative_path, ignored_, root_ ? *root_ : std::string()))
            return false;
        if (root_ && !lies_under_root(resolved)) {
            logger_.attr("warning")(message("Skipping \"{}\": it lies outside the project root \"{}\"",
                                            fs_text(resolved), fs_text(*root_)));
            return false;
        }
        if (logger_.attr("isEnabledFor")(10).cast<bool>())
            logger_.attr("debug")(message("Adding \"{}\" to list of files to analyse", fs_text(resolved)));
        return true;
    }

    static bool resolve(const std::string &path, std::string &resolved) {
        char *real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        resolved.assign(real);
        std::free(real);
        return true;
    }

    // A dangling symbolic link is skipped silently; a link loop or a path whose status cannot be
    // read is skipped with a record saying why.
    void skip_unreadable(const std::string &relative_path) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return;
        logger_.attr("warning")(message("Skipping \"{}\": {}", fs_text(relative_path), std::strerror(error)));
    }

    bool lies_under_root(const std::string &resolved) const {
        const std::string &root = *root_;
        if (root == "/") return resolved.size() > 1 && resolved[0] == '/';
        return resolved.size() > root.size() + 1 && resolved.compare(0, root.size(), root) == 0 &&
               resolved[root.size()] == '/';
    }

    void open(const std::string &directory, const std::string &location) {
        py::object entries = py::module_::import("os").attr("scandir")(fs_text(location));
        listings_.push_back(Listing{directory, location, std::move(entries)});
    }

    // A directory met below the named ones that may not be listed (a service's data volume owned
    // by another user, say) is passed over with a record, instead of ending the whole selection.
    void open_subdirectory(const std::string &directory, const std::string &location) {
        try {
            open(directory, location);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_PermissionError)) throw;
            logger_.attr("warning")(message("Skipping \"{}\": {}", fs_text(directory), e.value()));
        }
    }

    void close_top() {
        py::object entries = std::move(listings_.back().entries);
        listings_.pop_back();
        try {
            entries.attr("close")();
        } catch (py::error_already_set &) {
        }
    }

    void close_listings() {
        while (!listings_.empty()) close_top();
    }

    py::object directories_;
    py::object pending_;
    py::object ignored_;
    std::optional<std::string> root_;
    py::object logger_;
    std::vector<Listing> listings_;
};

py::object lazy_walk(py::object directories, py::object ignore) {
    auto walk = std::make_shared<Walk>(std::move(directories), std::move(ignore), std::nullopt);
    return make_lazy([walk]() -> py::object {
        std::string resolved;
        if (!walk->next(resolved)) return py::object();
        return QM_IMPORT("pathlib", "Path")(fs_text(resolved));
    });
}

std::string project_root_text(py::handle project_root) {
    // Keys are made relative to the resolved root, since the walk resolves every file path: a root
    // given relative or through a symbolic link then still holds its own files.
    py::object root;
    if (!project_root.is_none() && PyObject_IsTrue(project_root.ptr()) == 1)
        root = py::reinterpret_borrow<py::object>(project_root);
    else
        root = QM_IMPORT("os", "getcwd")();
    return fs_bytes(QM_IMPORT("os.path", "realpath")(root));
}

// A collection of paths, not one path: a single text would be walked (or ignored) character by
// character. The error names the argument.
void require_path_collection(py::handle value, const char *argument, const char *what) {
    bool one_path = py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
                    qm::is_instance(value, QM_IMPORT("os", "PathLike"));
    if (one_path || !qm::is_instance(value, QM_IMPORT("collections.abc", "Iterable"))) {
        std::string type_name = py::str(py::type::handle_of(value).attr("__name__"));
        qm::raise(PyExc_TypeError, std::string(argument) + " must be a collection of " + what + " (a list or set), not " +
                                       type_name);
    }
}

py::dict get_files_to_check_in_project(py::object directories, py::object ignore, py::object project_root,
                                       py::handle default_ignored_modules) {
    require_path_collection(directories, "directories", "directory paths");
    require_path_collection(ignore, "ignore", "module names and paths");
    // A root left out (None or "") is the working directory.
    if (!project_root.is_none() && PyObject_IsTrue(project_root.ptr()) == 1)
        qm::require_project_root(project_root, "project_root");
    std::string root = project_root_text(project_root);
    py::str root_text = fs_text(root);
    py::dict config = get_toml_config(project_root.is_none() || !py::bool_(project_root) ? py::object(root_text)
                                                                                      : project_root);
    // A new set each call: the built-in set is never changed.
    py::set ignored = py::reinterpret_steal<py::set>(PySet_New(default_ignored_modules.ptr()));
    if (!ignored) throw py::error_already_set();
    ignored.attr("update")(ignore);
    if (config.contains("ignore")) ignored.attr("update")(config["ignore"]);
    py::object log = logger();
    if (log.attr("isEnabledFor")(10).cast<bool>())
        log.attr("debug")(message("ignoring modules: {}", ignored));

    if (config.contains("directories") && py::bool_(config["directories"])) directories = config["directories"];
    Walk walk(directories, ignored, root);
    py::dict files;
    std::string resolved;
    std::size_t prefix = root == "/" ? 1 : root.size() + 1;
    while (walk.next(resolved)) {
        py::str key = fs_text(resolved.substr(prefix));
        if (!files.contains(key)) files[key] = py::none();
    }
    return files;
}

}  // namespace

bool is_importable_python_path(const std::string &path_text, const std::string &base) {
    std::string path = path_text;
    if (!path.empty() && path[0] == '/') {
        std::string below = base.empty() ? fs_bytes(QM_IMPORT("os", "getcwd")()) : base;
        if (path == below)
            path = ".";
        else if (below == "/")
            path = path.substr(1);
        else if (path.size() > below.size() && path.compare(0, below.size(), below) == 0 && path[below.size()] == '/')
            path = path.substr(below.size() + 1);
        else
            qm::raise(PyExc_ValueError, message("{!r} is not in the subpath of {!r}", fs_text(path_text), fs_text(below)));
    }
    std::string name = final_name(path);
    std::size_t dots = 0;
    for (char c : name) dots += c == '.';
    return suffix_of(name) == ".py" && dots == 1 && path.find('{') == std::string::npos &&
           path.find('-') == std::string::npos;
}

void init_file_selection(py::module_ &m) {
    py::set default_ignored_modules;
    default_ignored_modules.add(".git");
    default_ignored_modules.add(".tox");
    default_ignored_modules.add("htmlcov");
    default_ignored_modules.add(py::module_::import("sys").attr("prefix"));
    m.attr("default_ignored_modules") = default_ignored_modules;

    qm::def(
        m, "is_importable_python_file",
        [](py::object path) { return is_importable_python_path(normalised_path_text(path)); }, py::arg("path"));
    qm::def(
        m, "is_owner_ignored",
        [](py::object path, py::object ignored_modules) {
            return is_owner_ignored_text(normalised_path_text(path), ignored_modules);
        },
        py::arg("path"), py::arg("ignored_modules"));
    qm::def(
        m, "should_ignore_path",
        [](py::object path, py::object ignored_modules) {
            return should_ignore_text(normalised_path_text(path), ignored_modules);
        },
        py::arg("path"), py::arg("ignored_modules") = default_ignored_modules);
    qm::def(
        m, "scan_tree",
        [](py::object directory, py::object ignore) { return lazy_walk(py::make_tuple(directory), ignore); },
        py::arg("directory"), py::arg("ignore"));
    qm::def(
        m, "scan_trees", [](py::object directories, py::object ignore) { return lazy_walk(directories, ignore); },
        py::arg("directories"), py::arg("ignore"));
    qm::def(
        m, "get_files_to_check_in_project",
        [default_ignored_modules](qm::typed::Paths directories, qm::typed::Texts ignore,
                                  qm::typed::OptionalPath project_root) -> qm::typed::SelectedFiles {
            return get_files_to_check_in_project(directories, ignore, project_root, default_ignored_modules);
        },
        py::arg("directories"), py::arg("ignore") = py::set(), py::arg("project_root") = py::none(),
        "The files to analyse below `directories` (the [tool.quillmend] `directories` when the project's "
        "pyproject.toml names some): the importable Python modules and the HTML templates, less those "
        "`ignore`, the project's `ignore` and default_ignored_modules leave out, each by its path below "
        "`project_root` (the working directory when None), mapped to None (every line).");
}

}  // namespace meta
