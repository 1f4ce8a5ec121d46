// Building blocks of a rule module: its message table, its `Codes` class, its option table and its
// `Checker` class on the lint engine's BaseChecker.
#pragma once
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace qm {
namespace py = pybind11;

struct Message {
    const char *id;
    const char *symbol;
    const char *description;
};

struct Option {
    const char *name;  // "max-columns": the linter holds it as linter.config.max_columns
    const char *type;  // "int", "string", "csv", ...
    py::object default_value;
    const char *metavar;
    const char *help;
};

// {id: (context_string(), symbol, description)} in declaration order: the template is an empty
// helpers.context_string, so a reported message carries its arguments mapping.
py::dict message_table(std::initializer_list<Message> messages);

// class Codes: one member per message id, whose value is its own name. Stored on the module.
py::object make_codes(py::module_ &module, std::initializer_list<Message> messages);

// ((name, {"default", "type", "metavar", "help"}), ...) in declaration order.
py::tuple option_table(std::initializer_list<Option> options);

// class Checker(BaseChecker) with __implements__ = IAstroidChecker, `name`, `msgs`, `options` and
// the given hooks (name -> method made with qm::method). Stored on the module as "Checker".
py::object make_checker(py::module_ &module, const char *name, py::dict msgs, py::tuple options,
                        std::vector<std::pair<const char *, py::object>> hooks);

// A checker option as the linter holds it: self.linter.config.<attribute>.
py::object checker_option(py::handle checker, const char *attribute);

}  // namespace qm
