// Writing fixed texts over their files in two steps: every new text is first written to a new file
// beside its target (staged), and only once all of them are, each is put in its target's place.
#pragma once
#include "transformer.hpp"

#include <optional>
#include <vector>

namespace transformer {

// The logger of the fixer's warnings: the files it leaves alone, and why.
py::object transformer_logger();

// A fixed text written to a new file beside its target, with the target's owner and mode, waiting
// to be put in its place.
struct StagedFile {
    py::object path;       // as the whitelist names it
    py::object target;     // the file it replaces (for a symbolic link, its target)
    py::object temporary;  // the new file
    py::object status;     // os.stat of the target when it was checked
    py::object source;     // the text the fix was computed from
};

// The folders one call writes new files in. While the call lives it holds a shared lock on each, which
// every run takes in a folder before it writes a new file there: a run removes the leftovers of
// interrupted runs from a folder only when it can lock the folder alone, so no new file of a run still
// under way is taken for one, however long that run waits on a locked file.
class StagingFolders {
  public:
    StagingFolders() = default;
    ~StagingFolders();
    StagingFolders(const StagingFolders &) = delete;
    StagingFolders &operator=(const StagingFolders &) = delete;

    // Makes `directory` (a real path) one the call writes in, once: the leftovers of interrupted runs
    // there go first, when no other run writes there.
    void enter(py::object directory);

  private:
    py::set entered_;
    std::vector<int> held_;  // the open folders, locked
};

// The fixed `text` of the whitelisted `path` staged, when the file still holds `source` (the text
// the fix was computed from) and a replacement keeps what it is: nothing (and a warning) for a file
// that has gone or changed since, that has other names (hard links), whose owner this process cannot
// give a new file, or whose encoding would not write the text as the file reads (see
// qm::bytes_to_write); nothing either for a file that already holds the text. A file the process
// may not write is a PermissionError. The file's folder is entered first.
std::optional<StagedFile> stage(py::object project_root, py::object path, py::object text, py::object source,
                                StagingFolders &folders);

// The time one call has for waiting on files that other processes hold locked, spent as it waits: once
// it is spent, each file still locked is left alone at once.
struct LockWaiting {
    double allowed;  // seconds in all, for the warning
    double left;     // seconds still to wait
};

// Puts a staged file in its target's place and adds its path to `written`, once it is sure, holding the
// target's lock, that the target is still what was staged against; else removes the new file and
// warns. Concurrent runs lock the same way, so that each sees what the other wrote; a target another
// process holds locked is waited on while `waiting` has time left.
void commit(const StagedFile &staged, LockWaiting &waiting, py::list &written);

// Removes the new file of a staged file that is not put in place.
void discard(const StagedFile &staged);

}  // namespace transformer
