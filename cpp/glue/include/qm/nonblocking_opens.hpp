// Files the libraries open by path during a call, opened as the package opens project files.
//
// The package opens every project file without waiting and refuses anything but a regular file
// (open_regular_file), but astroid opens a module's file again by path, in blocking mode, each time it
// builds a tree or the engine lints the module (`Module.stream()`), and so does the formatter with
// the project's pyproject.toml. A module file replaced by a named pipe between the package's checks
// and those opens stopped the call for ever, and with the call lock every other thread's calls.
//
// While a NonBlockingOpens lives, the modules it names call a stand-in for `open` (a module-level
// name, found before the built-in one): a path opened for reading is opened as open_regular_file
// opens it, so a file that is no longer a regular file is an OSError naming it, which the library
// reports as it reports a file it cannot read. Every other use of `open` goes to the built-in one.
#pragma once
#include <pybind11/pybind11.h>

#include <vector>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

class NonBlockingOpens {
  public:
    // `modules` are names of modules; one that is not installed, or already has a name `open` of its
    // own, is left as it is.
    explicit NonBlockingOpens(const std::vector<const char *> &modules);
    ~NonBlockingOpens();
    NonBlockingOpens(const NonBlockingOpens &) = delete;
    NonBlockingOpens &operator=(const NonBlockingOpens &) = delete;

  private:
    void give_stand_in(const char *module);
    void take_stand_ins_away() noexcept;

    std::vector<UndoneInForkedChild> undone_;  // a child forked meanwhile takes the stand-ins away
    std::vector<py::object> modules_;          // those given the stand-in
};

// The modules of astroid that open source files by path: its builder (a module's tree), its Module
// node (`stream()`, which the lint engine tokenises) and its module finder (a package's __init__.py).
std::vector<const char *> astroid_file_readers();

}  // namespace qm
