/*
 * Walks a directory tree depth first without recursion. next() hands out one directory with its
 * entries; the caller passes the subdirectories it wants followed to enter(), and the following
 * next() moves them onto the stack. A directory that cannot be listed is passed over.
 */
#include "qm/directory_walk.hpp"

#include "qm/errors.hpp"
#include "qm/names.hpp"

namespace qm {
using namespace pybind11::literals;

DirectoryWalk::DirectoryWalk(py::object top) { pending_.push_back(std::move(top)); }

bool DirectoryWalk::next(py::object &directory, py::list &entries) {
    // Entered as a, b, they are pushed as b, a, so a is popped first and what is entered under it
    // comes before b.
    pending_.insert(pending_.end(), entered_.rbegin(), entered_.rend());
    entered_.clear();
    while (!pending_.empty()) {
        py::object candidate = std::move(pending_.back());
        pending_.pop_back();
        try {
            // Read to its end, the listing closes itself. (os.scandir is looked up at each listing,
            // as a test may stand in for it.)
            entries = py::list(py::module_::import("os").attr("scandir")(candidate));
        } catch (py::error_already_set &e) {
            // matches() does not accept the host's own exception, so a TimeoutError from a signal
            // handler still ends the walk.
            if (!qm::matches(e, PyExc_OSError)) throw;
            continue;
        }
        directory = std::move(candidate);
        return true;
    }
    return false;
}

void DirectoryWalk::enter(py::object subdirectory) { entered_.push_back(std::move(subdirectory)); }

namespace {

bool entry_test(py::handle entry, bool follow_links) {
    try {
        return attr(entry, QM_NAME("is_dir"))("follow_symlinks"_a = follow_links).cast<bool>();
    } catch (py::error_already_set &e) {
        if (!qm::matches(e, PyExc_OSError)) throw;
        return false;
    }
}

}  // namespace

bool entry_is_directory(py::handle entry) { return entry_test(entry, true); }

bool entry_is_real_directory(py::handle entry) { return entry_test(entry, false); }

}  // namespace qm
