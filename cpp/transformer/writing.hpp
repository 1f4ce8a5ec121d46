// Writing fixed texts over their files in two steps: every new text is first written to a new file
// beside its target (staged), and only once all of them are, each is put in its target's place.
#pragma once
#include "transformer.hpp"

#include <optional>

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

// The fixed `text` of the whitelisted `path` staged, when the file still holds `source` (the text
// the fix was computed from) and a replacement keeps what it is: nothing (and a warning) for a file
// that has gone or changed since, that has other names (hard links), whose owner this process cannot
// give a new file, or whose encoding would not write the text as the file reads (see
// qm::bytes_to_write); nothing either for a file that already holds the text. A file the process
// may not write is a PermissionError. Leftovers of interrupted runs in the file's directory go first.
std::optional<StagedFile> stage(py::object project_root, py::object path, py::object text, py::object source,
                                py::set &cleaned_directories);

// The time one call has for waiting on files that other processes hold locked, spent as it waits: once
// it is spent, each file still locked is left alone at once.
struct LockWaiting {
    double allowed;  // seconds in all, for the warning
    double left;     // seconds still to wait
};

// Puts a staged file in its target's place and answers true, once it is sure, holding the target's
// lock, that the target is still what was staged against; else removes the new file, warns and
// answers false. Concurrent runs lock the same way, so that each sees what the other wrote; a target
// another process holds locked is waited on while `waiting` has time left.
bool commit(const StagedFile &staged, LockWaiting &waiting);

// Removes the new file of a staged file that is not put in place.
void discard(const StagedFile &staged);

}  // namespace transformer
