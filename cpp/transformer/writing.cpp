// Writing fixed texts over their files. A new text goes into a new file beside its target, which is
// synced and then renamed over the target, so that at every moment the file holds either its whole
// old or its whole new text. Before the rename, holding a lock on the target that every run takes,
// the target is checked to still be the file and the text the fix was computed from: an edit made
// in the meantime (by an editor, another tool, another run) is never overwritten.
#include "writing.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace transformer {
namespace {
using namespace pybind11::literals;

constexpr double LOCK_POLL_SECONDS = 0.05;
// How old a new file of a run that is gone must be before a later run removes it: a run in another
// process namespace, or on another machine sharing the folder, is "gone" here while it still writes.
constexpr double LEFTOVER_AGE_SECONDS = 3600.0;

}  // namespace

py::object transformer_logger() { return qm::peer::transformer::logger(); }

namespace {

// The new files are named ".<name>.quillmend-<run>-<random>.tmp", so that a later run recognises the
// ones an interrupted run left behind and removes them. A run is named by its process id and when the
// system started that process ("<process id>-<start>"): a process id alone is taken again by later
// processes, and in a container every run is process 1 (a later run there took the leftovers for its
// own, and so did every run for a leftover of process 1 elsewhere, init being alive). Where the system
// does not tell when a process started, a run is named by its process id alone, as earlier versions
// named every run.
constexpr const char *TEMPORARY_MARK = ".quillmend-";
constexpr const char *LEFTOVER_PATTERN = R"(\..+\.quillmend-([0-9]{1,10})(?:-([0-9]{1,20}))?-[A-Za-z0-9_]+\.tmp)";

py::module_ os_module() { return py::module_::import("os"); }

std::string seconds_text(double seconds) { return py::str("{:g}").format(seconds).cast<std::string>(); }

void not_writing(py::handle path, const std::string &reason) {
    transformer_logger().attr("warning")("Not writing %r: %s.", path, reason);
}

// Makes sure a rename in `directory` is on disk; a file system that cannot sync a directory is left
// as it is (the rename itself has happened). Only a directory is opened: anything else put in its
// place (a named pipe) is refused at once, never waited on.
void sync_directory(py::object directory) {
    py::module_ os = os_module();
    py::object fd;
    try {
        fd = os.attr("open")(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        os.attr("fsync")(fd);
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
    }
    if (fd) os.attr("close")(fd);
}

// When the system started process `pid`, in clock ticks after it booted (the 22nd field of
// /proc/<pid>/stat), as text; empty when there is no such process or the system does not tell.
std::string process_start(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    size_t name_end = line.rfind(')');  // the second field, the command's name, may hold spaces
    if (name_end == std::string::npos) return "";
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22 && !field.empty() && field.find_first_not_of("0123456789") == std::string::npos) return field;
    return "";
}

// The name of this process's runs.
std::string run_name() {
    long own = static_cast<long>(getpid());
    std::string start = process_start(own);
    return start.empty() ? std::to_string(own) : std::to_string(own) + "-" + start;
}

bool process_exists(long pid);

// Whether the run that named a new file may still be under way here: its process runs and, when the
// name says when that process started, is the process that started then (the system saying so). A name
// of a process id alone (or a running process whose start the system does not tell) is judged by the
// process id alone.
bool run_may_be_running(long pid, const std::string &start) {
    if (start.empty()) return pid == static_cast<long>(getpid()) || process_exists(pid);
    std::string now = process_start(pid);
    return now.empty() ? process_exists(pid) : now == start;
}

bool process_exists(long pid) {
    try {
        os_module().attr("kill")(pid, 0);
        return true;
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_ProcessLookupError)) return false;
        if (qm::is_ordinary_error(e)) return true;  // another user's process, or no answer: leave its file
        throw;
    }
}

bool same_file(py::handle a, py::handle b) {
    for (const char *field : {"st_dev", "st_ino"})
        if (py::object(a.attr(field)).not_equal(b.attr(field))) return false;
    return true;
}

// Takes the exclusive lock of an open file without waiting: false when another open file holds it. A
// file system without such locks answers true (there is no lock to respect).
bool try_lock(py::handle fd) {
    py::module_ fcntl = py::module_::import("fcntl");
    try {
        fcntl.attr("flock")(fd, py::int_(fcntl.attr("LOCK_EX").cast<int>() | fcntl.attr("LOCK_NB").cast<int>()));
        return true;
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_BlockingIOError)) return false;
        if (qm::matches(e, PyExc_OSError)) return true;
        throw;
    }
}

// Closes an open file this run may hold locked, unlocking it first: a child that the host forked from
// another thread meanwhile shares the lock, and would keep it as long as it lives.
void let_go(py::object file) {
    try {
        py::module_ fcntl = py::module_::import("fcntl");
        fcntl.attr("flock")(file.attr("fileno")(), fcntl.attr("LOCK_UN"));
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
    }
    file.attr("close")();
}

// Whether a file's status shows a new file that this process's user made over an hour ago.
bool is_old_file_of_ours(py::handle status) {
    py::module_ os = os_module();
    if (!S_ISREG(status.attr("st_mode").cast<unsigned>())) return false;
    if (status.attr("st_uid").cast<long>() != os.attr("geteuid")().cast<long>()) return false;
    double age = QM_IMPORT("time", "time")().cast<double>() - status.attr("st_mtime").cast<double>();
    return age > LEFTOVER_AGE_SECONDS;
}

// Removes a leftover when it certainly is one: a regular file (a symbolic link of that name is never
// followed), of this process's user, untouched for over an hour, that no process holds locked (a run
// holds its new file's lock while it writes it), and still the file that was checked when it is
// removed. True when it was removed.
bool remove_if_dead(py::object leftover) {
    py::module_ os = os_module();
    py::object fd;
    try {
        if (!is_old_file_of_ours(os.attr("lstat")(leftover))) return false;
        fd = os.attr("open")(leftover, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return false;  // gone already, or not ours to open
    }
    bool removed = false;
    try {
        py::object status = os.attr("fstat")(fd);
        if (is_old_file_of_ours(status) && try_lock(fd) && same_file(status, os.attr("lstat")(leftover))) {
            os.attr("unlink")(leftover);
            removed = true;
        }
    } catch (py::error_already_set &e) {
        os.attr("close")(fd);
        if (!qm::matches(e, PyExc_OSError)) throw;
        return false;
    }
    os.attr("close")(fd);
    return removed;
}

// Removes the new files that interrupted runs left in `directory` (a run killed while it wrote).
// Those of runs that may still be under way, here or elsewhere, are theirs to finish; anything else is
// left alone.
void remove_leftovers(py::object directory) {
    py::module_ os = os_module();
    py::object pattern = QM_IMPORT("re", "compile")(LEFTOVER_PATTERN);
    py::list names;
    try {
        names = os.attr("listdir")(directory);
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return;
    }
    for (py::handle name : names) {
        py::object found = pattern.attr("fullmatch")(name);
        if (found.is_none()) continue;
        long pid = py::int_(found.attr("group")(1)).cast<long>();
        py::object start = found.attr("group")(2);
        if (run_may_be_running(pid, start.is_none() ? "" : py::str(start).cast<std::string>())) continue;
        py::object leftover = py::module_::import("os.path").attr("join")(directory, name);
        if (remove_if_dead(leftover))
            transformer_logger().attr("info")("Removed %r, left behind by an interrupted run.", leftover);
    }
}

// Takes `how` (fcntl.LOCK_SH or LOCK_EX) of an open folder, waiting for it.
void lock_folder(py::handle fd, const char *how) {
    py::module_ fcntl = py::module_::import("fcntl");
    try {
        fcntl.attr("flock")(fd, fcntl.attr(how));
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;  // a file system without such locks
    }
}

}  // namespace

void StagingFolders::enter(py::object directory) {
    if (entered_.contains(directory)) return;
    entered_.add(directory);
    py::module_ os = os_module();
    py::object fd;
    try {
        fd = os.attr("open")(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return;  // a folder that cannot be opened is written in without its lock, and without removals
    }
    held_.push_back(fd.cast<int>());
    // Alone in the folder, this run may take old new files there for leftovers; with another run there,
    // they may be that run's.
    if (try_lock(fd)) {
        remove_leftovers(directory);
        lock_folder(fd, "LOCK_SH");
    } else {
        lock_folder(fd, "LOCK_SH");  // once a run that removes leftovers there is done
    }
}

StagingFolders::~StagingFolders() {
    // Unlocked before closed: a child the host forked meanwhile shares the lock, and keeps it otherwise.
    for (int fd : held_) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

namespace {

// Why a file that could be read when its fix was computed no longer can: the error's reason, or
// empty for an error of another kind.
std::string unreadable_reason(py::error_already_set &e) {
    if (e.matches(PyExc_FileNotFoundError)) return "the file has been removed since it was fixed";
    if (qm::matches(e, PyExc_OSError) || e.matches(PyExc_ValueError))
        return "the file has changed since its fix was computed (" + py::str(e.value()).cast<std::string>() + ")";
    return "";
}

// The text the target holds now (an open binary file, or a path read without following a symbolic
// link), decoded as the interpreter decodes it, and its bytes; false, with the reason, when it is no
// longer a regular file this process can read as text.
bool read_current(py::object file_or_path, py::object target, qm::PythonSource &current, py::object &data,
                  std::string &reason) {
    try {
        data = py::isinstance<py::str>(file_or_path)
                   ? qm::read_and_close(qm::open_regular_file(file_or_path, "rb", py::none(), nullptr, false))
                   : file_or_path.attr("read")();
        current = qm::decode_python_source(data, target, py::str(""));
        return true;
    } catch (py::error_already_set &e) {
        reason = unreadable_reason(e);
        if (reason.empty()) throw;
        return false;
    }
}

// What a rename would change of the file, or an empty text when it keeps everything.
std::string what_a_replacement_loses(py::object status) {
    long links = status.attr("st_nlink").cast<long>();
    if (links > 1)
        return "it has " + std::to_string(links) + " names (hard links), and a new file would part them";
    return "";
}

// Gives the new file the target's owner, then its mode bits exactly: chown clears the set-user-id and
// set-group-id bits, and so does a write by a process that may not keep them, so both come after the
// text is written. False when this process may not give the new file that owner.
bool give_owner_and_mode(py::object fd, py::object status) {
    py::module_ os = os_module();
    try {
        os.attr("fchown")(fd, status.attr("st_uid"), status.attr("st_gid"));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_PermissionError)) throw;
        return false;
    }
    os.attr("fchmod")(fd, QM_IMPORT("stat", "S_IMODE")(status.attr("st_mode")));
    return true;
}

void remove_quietly(py::object path) {
    try {
        os_module().attr("unlink")(path);
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;  // gone already; a later run removes what is left
    }
}

// A file of this call's own beside `target` (".<name>.quillmend-<run>-<random>.tmp", open for reading
// and writing), as its descriptor and path. Made with the system's open rather than tempfile.mkstemp,
// which runs Python code between making the file and handing back its name: a host's exception raised
// there (its signal handler's) would leave a file that nobody knows of.
std::pair<py::object, py::object> made_beside(py::object target) {
    py::module_ os = os_module();
    py::module_ os_path = py::module_::import("os.path");
    py::object directory = os_path.attr("dirname")(target);
    py::str prefix = py::str(".") + py::str(os_path.attr("basename")(target)) + py::str(TEMPORARY_MARK) +
                     py::str(run_name()) + py::str("-");
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 1;; ++attempt) {
        py::object path = os_path.attr("join")(directory, prefix + QM_IMPORT("secrets", "token_hex")(6) + py::str(".tmp"));
        try {
            return {os.attr("open")(path, flags, 0600), path};
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_FileExistsError) || attempt == 100) throw;
        }
    }
}

// The new file beside `target`, holding `data`, with the owner and mode `status` gives. Null (the new
// file gone again) when this process may not give it that owner. The run holds the new file's lock
// while it writes it, so that no other run takes it for a leftover.
py::object new_file_beside(py::object target, py::object status, py::object data) {
    py::module_ os = os_module();
    auto [fd, temporary] = made_beside(target);
    py::object file;
    bool kept = false;
    try {
        try_lock(fd);
        file = QM_IMPORT("builtins", "open")(fd, "wb");
        file.attr("write")(data);
        file.attr("flush")();
        kept = give_owner_and_mode(file.attr("fileno")(), status);
        if (kept) os.attr("fsync")(file.attr("fileno")());
        let_go(file);
    } catch (...) {
        try {
            if (file) file.attr("close")();
            else os.attr("close")(fd);
        } catch (py::error_already_set &) {
        }
        remove_quietly(temporary);
        throw;
    }
    if (kept) return temporary;
    remove_quietly(temporary);
    return py::object();
}

// The same file, with the owner, mode and number of names it had when its new file was made.
bool same_identity(py::handle a, py::handle b) {
    if (!same_file(a, b)) return false;
    for (const char *field : {"st_mode", "st_uid", "st_gid", "st_nlink"})
        if (py::object(a.attr(field)).not_equal(b.attr(field))) return false;
    return true;
}

// Takes the exclusive lock of an open file, waiting for a run that holds it while `waiting` has time
// left, and charging it the time waited. A file system without such locks is written without.
bool lock(py::object file, LockWaiting &waiting) {
    py::handle monotonic = QM_IMPORT("time", "monotonic");
    py::object fd = file.attr("fileno")();
    double started = monotonic().cast<double>();
    while (!try_lock(fd)) {
        double waited = monotonic().cast<double>() - started;
        if (waited >= waiting.left) {
            waiting.left = 0;
            return false;
        }
        QM_IMPORT("time", "sleep")(std::min(LOCK_POLL_SECONDS, waiting.left - waited));
    }
    waiting.left = std::max(0.0, waiting.left - (monotonic().cast<double>() - started));
    return true;
}

// The target opened and locked, as the path names it once the lock is held (a run that replaced it
// while this one waited locked the file it replaced). Null, with the reason, when it cannot be.
py::object open_locked(py::object target, LockWaiting &waiting, std::string &reason) {
    py::module_ os = os_module();
    for (int attempt = 0; attempt < 100; ++attempt) {
        py::object file;
        try {
            file = qm::open_regular_file(target, "rb", py::none(), nullptr, false);
        } catch (py::error_already_set &e) {
            reason = unreadable_reason(e);
            if (reason.empty()) throw;
            return py::object();
        }
        bool replaced = true;
        try {
            if (!lock(file, waiting)) {
                file.attr("close")();
                reason = "another process holds it locked, and the call's time for waiting on locked files (" +
                         seconds_text(waiting.allowed) + " s in all) has run out";
                return py::object();
            }
            replaced = !same_file(os.attr("fstat")(file.attr("fileno")()), os.attr("stat")(target));
        } catch (py::error_already_set &e) {
            let_go(file);
            if (!e.matches(PyExc_FileNotFoundError)) throw;
            reason = "the file has been removed since it was fixed";
            return py::object();
        }
        if (!replaced) return file;
        let_go(file);
    }
    reason = "other processes keep replacing it";
    return py::object();
}

// Whether the open target is still the file, and holds the text, that `staged` was made against.
bool still_as_staged(py::object file, const StagedFile &staged, std::string &reason) {
    if (!same_identity(os_module().attr("fstat")(file.attr("fileno")()), staged.status)) {
        reason = "the file has changed since its fix was computed";
        return false;
    }
    qm::PythonSource current;
    py::object data;
    if (!read_current(file, staged.target, current, data, reason)) return false;
    if (current.text.equal(staged.source)) return true;
    reason = "the file has changed since its fix was computed";
    return false;
}

}  // namespace

std::optional<StagedFile> stage(py::object project_root, py::object path, py::object text, py::object source,
                                StagingFolders &folders) {
    py::module_ os = os_module();
    py::module_ os_path = py::module_::import("os.path");
    py::object full = os_path.attr("join")(os.attr("fspath")(project_root), os.attr("fspath")(path));
    qm::require_inside_root(project_root, full, "whitelisted");
    py::object target = os_path.attr("realpath")(full);
    py::object status;
    try {
        status = os.attr("stat")(target);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
        not_writing(path, "the file has been removed since it was fixed");
        return std::nullopt;
    }
    std::string reason;
    qm::PythonSource current;
    py::object data;
    bool read = read_current(target, target, current, data, reason);
    if (read && current.text.equal(text)) return std::nullopt;  // nothing to write
    if (read && !current.text.equal(source)) reason = "the file has changed since its fix was computed";
    // In the encoding the file was read in (a byte order mark written again), line ends exactly as the
    // text holds them.
    py::object written = reason.empty() ? qm::bytes_to_write(data, current, text, reason) : py::object();
    if (!reason.empty()) {
        not_writing(path, reason);
        return std::nullopt;
    }
    // A file the process may not write stays refused, as writing into it would be.
    if (!os.attr("access")(target, os.attr("W_OK")).cast<bool>()) {
        py::object error =
            py::reinterpret_borrow<py::object>(PyExc_PermissionError)(EACCES, os.attr("strerror")(EACCES), target);
        qm::raise(PyExc_PermissionError, error);
    }
    reason = what_a_replacement_loses(status);
    if (!reason.empty()) {
        not_writing(path, reason);
        return std::nullopt;
    }
    folders.enter(os_path.attr("dirname")(target));
    py::object temporary = new_file_beside(target, status, written);
    if (!temporary) {
        not_writing(path, "this process may not give a new file its owner (user " +
                              py::str(status.attr("st_uid")).cast<std::string>() + ", group " +
                              py::str(status.attr("st_gid")).cast<std::string>() + ")");
        return std::nullopt;
    }
    return StagedFile{path, target, temporary, status, source};
}

void commit(const StagedFile &staged, LockWaiting &waiting, py::list &written) {
    std::string reason;
    py::object file = open_locked(staged.target, waiting, reason);
    if (file && !still_as_staged(file, staged, reason)) {
        let_go(file);
        file = py::object();
    }
    if (!file) {
        discard(staged);
        not_writing(staged.path, reason);
        return;
    }
    try {
        os_module().attr("replace")(staged.temporary, staged.target);
        written.append(staged.path);  // at once: an exception of the host may come at any later step
    } catch (...) {
        let_go(file);
        throw;
    }
    let_go(file);  // lets the next run in: it finds the new file
    sync_directory(py::module_::import("os.path").attr("dirname")(staged.target));
}

void discard(const StagedFile &staged) { remove_quietly(staged.temporary); }

}  // namespace transformer
