// Attribute assignments that stay within their module.
//
// When astroid builds a module it records every `<target>.<name> = value` of the module on what
// `<target>` infers to: the class of an instance, a function, a class, a module. When that lies in
// another module, the assignment changes what `<object>.<name>` infers to everywhere, and only
// from the moment the assigning module happens to be built. A test module's `book.author = None`
// then made `book.author.id` in a view infer to two values (no foreign key any more) once the test
// module had been built, so the records of the view depended on which modules were built before it:
// on the files asked for, on their order, and on how a parallel run shared them out among workers.
//
// While a ModuleLocalAssignments lives, a module's attribute assignments are recorded only on the
// classes, functions and module defined in that module itself (`self.name = ...` in a method, a
// module-level `Model.name = ...` after the class); what another module's objects infer to no longer
// depends on which other modules were built.
#pragma once
#include <pybind11/pybind11.h>

#include <optional>

#include "qm/serial_calls.hpp"

namespace qm {
namespace py = pybind11;

class ModuleLocalAssignments {
  public:
    ModuleLocalAssignments();
    ~ModuleLocalAssignments();
    ModuleLocalAssignments(const ModuleLocalAssignments &) = delete;
    ModuleLocalAssignments &operator=(const ModuleLocalAssignments &) = delete;

  private:
    std::optional<UndoneInForkedChild> undone_;
    PyObject *replaced_ = nullptr;  // astroid's own recording step while replaced, else null
};

}  // namespace qm
