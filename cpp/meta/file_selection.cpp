// Which files of a project to analyse: a depth-first walk of the chosen directories that keeps the
// importable Python modules and the HTML templates, minus what the ignore rules leave out.
#include "meta.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// A log text with path texts filled in (texts may hold undecodable file-name bytes, so the message
// is put together by the interpreter).
template <typename... Args>
py::str message(const char *format, Args &&...args) {
    return py::str(format).attr("format")(std::forward<Args>(args)...);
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

// The depth-first walk over a list of directories. Each listing is read whole when its directory is
// entered, and every step is taken from the directory the walk is in: an entry's status and a
// subdirectory are looked up by name in it, and the walk comes back up through "..". The walk holds
// one open directory, whatever the depth, and its time grows with the size of the tree (looking each
// path up from the root made it cost the cube of the depth). Each directory is known by its real path,
// so that only links need resolving.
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
        std::string directory;           // as the ignore rules see it: relative when the scan started relative
        std::string location;            // where it lies: below the root for a walk with one
        std::string real;                // its real path
        dev_t device;                    // its identity, to know it again when the walk comes back to it
        ino_t inode;
        std::vector<std::string> names;  // its entries, in listing order
        size_t next = 0;                 // the entry to handle next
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
            if (listing.next == listing.names.size()) {
                leave();
                continue;
            }
            if (descriptor_ < 0 && !reopen(listing)) {
                listing.next = listing.names.size();  // moved or replaced since: the rest is passed over
                continue;
            }
            std::string name = listing.names[listing.next++];
            if (select(join_path(listing.directory, name), join_path(listing.location, name),
                       join_path(listing.real, name), name, resolved))
                return true;
        }
    }

    // A directory the host (or the project's configuration) names. With a root, one outside it is
    // passed over; one that cannot be resolved is left to the opening, whose error ends the walk.
    void open_named(const std::string &directory) {
        std::string real;
        if (!root_) {
            resolve(directory, real);  // one that cannot be resolved cannot be opened either
            open(directory, directory, real);
            return;
        }
        bool absolute = !directory.empty() && directory[0] == '/';
        std::string location = absolute ? directory : directory == "." ? *root_ : join_path(*root_, directory);
        if (!resolve(location, real)) {
            open(directory, location, real);
            return;
        }
        if (real != *root_ && !lies_under_root(real)) {
            logger_.attr("warning")(message("Skipping \"{}\": it lies outside the project root \"{}\"",
                                            fs_text(directory), fs_text(*root_)));
            return;
        }
        // An absolute directory is seen by its real path, so that a path through a link to the root
        // is judged below the root as well.
        open(absolute ? real : directory, absolute ? real : location, real);
    }

    // Handles the entry `name` of the directory the walk is in: enters a directory (pushing its
    // listing) or answers whether a file is selected, with its resolved path. `real` is the entry's
    // real path unless the entry is a link.
    bool select(const std::string &relative_path, const std::string &location, const std::string &real,
                const std::string &name, std::string &resolved) {
        struct stat status;
        if (fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            skip_unreadable(relative_path);
            return false;
        }
        bool link = S_ISLNK(status.st_mode);
        if (!link) {
            resolved = real;
        } else if (!resolve(location, resolved) || stat(resolved.c_str(), &status) != 0) {
            skip_unreadable(relative_path);
            return false;
        }
        if (status.st_size == 0) return false;
        if (!link && S_ISDIR(status.st_mode)) {
            if (!is_owner_ignored_text(relative_path, ignored_)) open_subdirectory(relative_path, location, real, name);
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

    // A named directory, opened by its path; the error of one that cannot be opened ends the walk.
    // (The directories are opened through the interpreter's os.open, so that a stand-in can refuse one.)
    void open(const std::string &directory, const std::string &location, const std::string &real) {
        py::object fd = py::module_::import("os").attr("open")(fs_text(location), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        enter(directory, location, real, fd.cast<int>());
    }

    // A directory met below the named ones, opened by its name in the directory the walk is in. One
    // that may not be listed (a service's data volume owned by another user, say) is passed over with
    // a record, instead of ending the whole selection; one removed, or replaced by a file or a link,
    // since it was met is passed over as a dangling link is.
    void open_subdirectory(const std::string &directory, const std::string &location, const std::string &real,
                           const std::string &name) {
        py::object fd;
        try {
            fd = py::module_::import("os").attr("open")(fs_text(name), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                                                        "dir_fd"_a = descriptor_);
        } catch (py::error_already_set &e) {
            if (e.matches(PyExc_FileNotFoundError) || e.matches(PyExc_NotADirectoryError)) return;
            py::object error = e.value();
            if (qm::matches(e, PyExc_OSError) && qm::attr(error, QM_NAME("errno")).equal(py::int_(ELOOP))) return;
            if (!e.matches(PyExc_PermissionError)) throw;
            // Named by its whole path, as a listing by path names it.
            py::object named = py::reinterpret_borrow<py::object>(PyExc_OSError)(
                qm::attr(error, QM_NAME("errno")), qm::attr(error, QM_NAME("strerror")), fs_text(location));
            logger_.attr("warning")(message("Skipping \"{}\": {}", fs_text(directory), named));
            return;
        }
        enter(directory, location, real, fd.cast<int>());
    }

    // Makes the directory open at `fd` the one the walk is in, with its listing read whole.
    void enter(const std::string &directory, const std::string &location, const std::string &real, int fd) {
        struct stat status;
        std::vector<std::string> names;
        if (fstat(fd, &status) != 0 || !read_names(fd, names)) {
            int error = errno;
            ::close(fd);
            errno = error;
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, fs_text(location).ptr());
            throw py::error_already_set();
        }
        close_descriptor();
        descriptor_ = fd;
        listings_.push_back(Listing{directory, location, real, status.st_dev, status.st_ino, std::move(names)});
    }

    // The names in the directory open at `fd`, in listing order; false (errno set) when it cannot be
    // read.
    static bool read_names(int fd, std::vector<std::string> &names) {
        int copy = dup(fd);
        DIR *listing = copy < 0 ? nullptr : fdopendir(copy);
        if (!listing) {
            if (copy >= 0) ::close(copy);
            return false;
        }
        errno = 0;
        while (const dirent *entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        int error = errno;
        closedir(listing);
        errno = error;
        return error == 0;
    }

    // Leaves the directory the walk is in for the one it was entered from, through "..", when that
    // still is the same directory.
    void leave() {
        int child = descriptor_;
        descriptor_ = -1;
        listings_.pop_back();
        if (child < 0) return;
        if (!listings_.empty()) {
            int parent = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent >= 0 && is_directory_of(parent, listings_.back()))
                descriptor_ = parent;
            else if (parent >= 0)
                ::close(parent);
        }
        ::close(child);
    }

    // Opens the directory of `listing` again by its path, when that still leads to it.
    bool reopen(const Listing &listing) {
        int fd = ::open(listing.location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        if (!is_directory_of(fd, listing)) {
            ::close(fd);
            return false;
        }
        descriptor_ = fd;
        return true;
    }

    static bool is_directory_of(int fd, const Listing &listing) {
        struct stat status;
        return fstat(fd, &status) == 0 && status.st_dev == listing.device && status.st_ino == listing.inode;
    }

    void close_descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

    void close_listings() {
        listings_.clear();
        close_descriptor();
    }

    py::object directories_;
    py::object pending_;
    py::object ignored_;
    std::optional<std::string> root_;
    py::object logger_;
    std::vector<Listing> listings_;
    int descriptor_ = -1;  // the open directory of the innermost listing, or -1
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
    py::list named_entries(ignore);  // the caller's and the project's, which a warning may name
    ignored.attr("update")(named_entries);
    if (config.contains("ignore")) {
        ignored.attr("update")(config["ignore"]);
        named_entries.attr("extend")(config["ignore"]);
    }
    py::object log = logger();
    if (log.attr("isEnabledFor")(10).cast<bool>())
        log.attr("debug")(message("ignoring modules: {}", ignored));

    // The project's own directories, less those that name no directory to walk (what the project's
    // files hold is passed over with a warning); when none is left, the caller's are walked.
    if (config.contains("directories") && py::bool_(config["directories"])) {
        py::list configured = walkable_configured_directories(
            config["directories"], root, py::module_::import("os.path").attr("join")(root_text, "pyproject.toml"));
        if (py::len(configured)) directories = configured;
    }
    IgnoreMatches matches;
    Walk walk(directories, ignored, root);
    py::dict files;
    std::string resolved;
    std::size_t prefix = root == "/" ? 1 : root.size() + 1;
    while (walk.next(resolved)) {
        py::str key = fs_text(resolved.substr(prefix));
        if (!files.contains(key)) files[key] = py::none();
    }
    matches.warn_unmatched(named_entries);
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
