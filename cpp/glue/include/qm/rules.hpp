// Building blocks of a rule module: its message table, its `Codes` class, its option table, its
// `Checker` class on the lint engine's BaseChecker and the fix registry of build_transformer_visitor.
#pragma once
#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qm/names.hpp"
#include "qm/pyclass.hpp"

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

// class Checker(BaseChecker) with __implements__ = IAstroidChecker, `name`, `msgs` (message_table of
// `messages`), `options` and the given hooks (name -> method made with qm::method). Stored on the
// module as "Checker", beside its Codes (make_codes of `messages`).
py::object make_checker(py::module_ &module, const char *name, Rows<Message> messages, py::tuple options,
                        std::vector<std::pair<const char *, py::object>> hooks);

// One hook of a checker, for make_checker: `name` -> a method taking (self, node).
template <typename F>
std::pair<const char *, py::object> hook(const char *name, F &&f) {
    return {name, method(name, std::forward<F>(f), py::arg("self"), py::arg("node"))};
}

// An answer that depends on the module of `node` alone and costs a walk or an inference of it (is it a
// migration, a URL configuration): `answer(module)` is asked once per module and kept on the checker, as
// self.<name> = (module, answer), beside the module it answers for.
template <typename F>
bool per_module_answer(py::handle checker, py::handle node, py::handle name, F &&answer) {
    py::object module = attr(node, QM_NAME("root"))();
    py::object kept = attr_or(checker, name, py::none());
    if (PyTuple_Check(kept.ptr()) && PyTuple_GET_SIZE(kept.ptr()) == 2 && PyTuple_GET_ITEM(kept.ptr(), 0) == module.ptr())
        return PyTuple_GET_ITEM(kept.ptr(), 1) == Py_True;
    bool value = answer(module);
    py::setattr(checker, name, py::make_tuple(module, py::bool_(value)));
    return value;
}

// A checker option as the linter holds it: self.linter.config.<attribute>.
py::object checker_option(py::handle checker, const char *attribute);

// How every rule module reports a finding, its id spelt as in the module's message table:
// checker.add_message(id, node=node, args=args), the arguments the mapping the message template reads.
void report(py::handle checker, const char *id, py::handle node, py::dict args);

// The same for a checker that places a finding itself (the template checker, at its tokenizer's
// position): checker.add_message(id, args=args).
void report(py::handle checker, const char *id, py::dict args);

// True when a detector's answer counts as a finding.
inline bool found(const py::object &answer) { return truthy(answer); }

// One fix of a rule module, declared once in the module's fixes.hpp and read by every registry that
// runs it: when message `id` is flagged, the module's function `fixer` rewrites the nodes of astroid
// class `node_class` that the module's function `detector` picks. With a `field`, the detector is asked
// about that field of the node instead (an `if` test, a unary operand). A text fix (a template's) has
// neither node class nor detector: its fixer rewrites the text.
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

// Which rows of a module's table of fixes the message ids ask for, and in which order they go on the
// visitor.
enum class FixSelection {
    // For each of the sorted ids in turn (sorted_ids), every row of that id: an id given twice puts
    // its rows on twice; ids that do not sort raise TypeError.
    by_sorted_id,
    // The same, the ids sorted by their text (str of each): the same order for texts, and ids of other
    // types sort among them instead of failing.
    by_id_text,
    // Each row once, in the order of the table, when its id is among the message ids.
    by_table,
};

// What a rule module's build_transformer_visitor takes and makes beyond its table of fixes: the
// argument after message_ids that its fixes read (none, for most), the visitor it makes from it, and
// how a requested row of the table goes on that visitor.
struct VisitorRecipe {
    FixSelection selection = FixSelection::by_sorted_id;
    const char *argument = nullptr;  // the argument's name; null: message_ids only
    py::object default_value;        // the argument's default; null: the caller gives it
    // A new visitor: by default a helpers.NodeTransformVisitor, the argument unused.
    py::object (*make)(py::module_ &module, py::handle argument) = nullptr;
    // Puts a row on the visitor: by default register_fix with the row's fix_predicate.
    void (*add)(py::module_ &module, py::handle visitor, const FixRow &row, py::handle argument) = nullptr;
};

// Defines the module's build_transformer_visitor(message_ids[, <argument>]): the visitor of `recipe`
// holding the rows of `rows` that the message ids ask for (an id as the module's Codes.<id>), chosen and
// ordered as recipe.selection says. Every rule module with fixes defines it this way.
void def_transformer_visitor(py::module_ &module, Rows<FixRow> rows, const char *doc, VisitorRecipe recipe = {});

}  // namespace qm
