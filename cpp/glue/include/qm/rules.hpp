// Building blocks of a rule module: its message table, its `Codes` class, its option table, its
// `Checker` class on the lint engine's BaseChecker and the fix registry of build_transformer_visitor.
#pragma once
#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qm/names.hpp"

namespace qm {
namespace py = pybind11;

// A constant table (a namespace-scope array of rows), passed by reference to its rows.
template <typename Row>
class Rows {
  public:
    template <std::size_t N>
    constexpr Rows(const Row (&rows)[N]) : begin_(rows), end_(rows + N) {}
    constexpr const Row *begin() const { return begin_; }
    constexpr const Row *end() const { return end_; }

  private:
    const Row *begin_;
    const Row *end_;
};

// One message of a rule module; each module spells its table once, as
// `constexpr qm::Message MESSAGES[] = {...}`, read by make_codes and message_table.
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
py::dict message_table(Rows<Message> messages);

// class Codes: one member per message id, whose value is its own name. Stored on the module.
py::object make_codes(py::module_ &module, Rows<Message> messages);

// ((name, {"default", "type", "metavar", "help"}), ...) in declaration order.
py::tuple option_table(std::initializer_list<Option> options);

// class Checker(BaseChecker) with __implements__ = IAstroidChecker, `name`, `msgs`, `options` and
// the given hooks (name -> method made with qm::method). Stored on the module as "Checker".
py::object make_checker(py::module_ &module, const char *name, py::dict msgs, py::tuple options,
                        std::vector<std::pair<const char *, py::object>> hooks);

// A checker option as the linter holds it: self.linter.config.<attribute>.
py::object checker_option(py::handle checker, const char *attribute);

// checker.add_message(id, node=node, args=args): a rule's report on a node, its arguments the mapping
// the message template reads.
void report(py::handle checker, const char *id, py::handle node, py::dict args);

// True when a detector's answer counts as a finding.
inline bool found(const py::object &answer) { return truthy(answer); }

// One fix of a rule module, declared once in the module's fixes.hpp and read by every registry that
// runs it: when message `id` is flagged, the module's function `fixer` rewrites the nodes of astroid
// class `node_class` that the module's function `detector` picks. With a `field`, the detector is asked
// about that field of the node instead (an `if` test, a unary operand).
struct FixRow {
    const char *id;
    const char *node_class;  // astroid.nodes.<node_class>
    const char *fixer;
    const char *detector;
    const char *field = nullptr;
};

// The predicate a registration of `row` runs: module.<detector>, or, for a row with a field, a
// function named "<field>_<detector>" that asks it about node.<field> (None when the node has none).
py::object fix_predicate(py::handle module, const FixRow &row);

// visitor.register_transform(astroid.nodes.<node_class>, module.<fixer>, predicate).
void register_fix(py::handle visitor, py::handle module, const FixRow &row, py::handle predicate);

// The message ids in sorted order: a set's iteration order changes from one process to the next, and
// the order of the registrations decides the order of the fixes. Ids that do not sort (a text and a
// number) raise TypeError.
py::list sorted_ids(py::handle message_ids);

// The message ids sorted by their text (str of each): the same order as sorted_ids for texts, and
// other ids sort among them instead of failing.
py::list sorted_ids_by_text(py::handle message_ids);

// helpers.NodeTransformVisitor() holding, for each of `ordered_ids` in turn, a registration of every
// row whose id it equals (as the module's Codes.<id>), in the order of `rows`.
py::object make_transformer_visitor(py::module_ &module, py::handle ordered_ids, Rows<FixRow> rows);

// Defines build_transformer_visitor(message_ids) on the module: the visitor of make_transformer_visitor
// for the sorted ids and the module's table of fixes.
void def_transformer_visitor(py::module_ &module, Rows<FixRow> rows, const char *doc);

}  // namespace qm
