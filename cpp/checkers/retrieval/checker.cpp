// Message ids and the lint engine checker of the QuerySet rules.
#include "retrieval.hpp"

namespace retrieval {
using namespace pybind11::literals;

namespace {
// Every id passed to report in this checker has its row here.
constexpr qm::Message MESSAGES[] = {
    {"C9000", "queryset-length", "Detects using len(queryset) instead of queryset.count()"},
    {"C9001", "indirect-foreign-key", "Traversting foo.bar.pk instead of using foo.bar_pk"},
    {"C9002", "count-instead-exists", "Using count() where exists() could be better"},
    {"C9003", "truthy-instead-exists", "Using truthy/falsey check on queryset when exists could be better"},
};

py::object printed(py::handle node) { return qm::attr(node, QM_NAME("as_string"))(); }

// Reads func.expr without testing the shape, so a detector must first have accepted the call as
// `X.count()`; for `a.b.count()` it returns the node of `a.b`.
py::object count_receiver_of(py::handle call) {
    return qm::attr(qm::attr(call, QM_NAME("func")), QM_NAME("expr"));
}

py::dict queryset_args(py::handle expression) {
    py::dict args;
    args["queryset"] = printed(expression);
    return args;
}

// `if <test>:` and `not <operand>`: a count() used as a truth value (C9002), else a QuerySet used
// as one (C9003).
void check_truth_test(py::handle checker, py::handle reported, py::handle expression) {
    // For `if qs.count():` the reported text is the receiver `qs`, not the whole call.
    if (found(is_queryset_count(expression)))
        report(checker, "C9002", reported, queryset_args(count_receiver_of(expression)));
    else if (found(is_queryset(expression)))
        report(checker, "C9003", reported, queryset_args(expression));
}

void visit_call(py::object self, py::object node) {
    qm::hook_step([&] {
        // A `len(qs) > 0` gets this message on the call and also C9002 from visit_compare.
        if (!found(is_queryset_length(node))) return;
        py::dict args;
        args["foo"] = "bar";
        report(self, "C9000", node, args);
    });
}

void visit_attribute(py::object self, py::object node) {
    qm::hook_step([&] {
        if (!found(is_indirect_fk_lookup(node))) return;
        py::object related = qm::attr(node, QM_NAME("expr"));
        py::dict args;
        // In `book.author.pk` the three arguments are `book`, `author` and `pk`. An owner without
        // a name, as in `get_book().author.pk`, is shown as `model`.
        args["me"] = qm::attr_or(qm::attr(related, QM_NAME("expr")), QM_NAME("name"), py::str("model"));
        args["related_name"] = qm::attr(related, QM_NAME("attrname"));
        args["pk_attribute"] = qm::attr(node, QM_NAME("attrname"));
        report(self, "C9001", node, args);
    });
}

void visit_compare(py::object self, py::object node) {
    qm::hook_step([&] {
        // The detector has matched the left side as `X.count()`, so its receiver can be read
        // directly. The message goes on the enclosing statement, so `if qs.count() > 0:` is
        // reported at the `if`.
        if (found(is_inefficient_queryset_exists(node))) {
            py::object receiver = count_receiver_of(qm::attr(node, QM_NAME("left")));
            report(self, "C9002", qm::attr(node, QM_NAME("statement"))(), queryset_args(receiver));
        } else if (found(is_queryset_length_exists(node))) {
            // Index 0 exists because the detector accepts only a len() with exactly one positional
            // argument.
            py::object argument = py::list(qm::attr(qm::attr(node, QM_NAME("left")), QM_NAME("args")))[0];
            report(self, "C9002", qm::attr(node, QM_NAME("statement"))(), queryset_args(argument));
        }
    });
}

void visit_if(py::object self, py::object node) {
    // Only the test as a whole is judged. `if not qs:` and `if qs.count() > 0:` match nothing here
    // and are left to visit_unaryop and visit_compare, so neither is reported twice.
    qm::hook_step([&] { check_truth_test(self, node, qm::attr(node, QM_NAME("test"))); });
}

// Only `not` tests a QuerySet's truth: `-qs.count()` is a number, and `exists()` would change it.
void visit_unaryop(py::object self, py::object node) {
    qm::hook_step([&] {
        if (is_negation(node)) check_truth_test(self, node, qm::attr(node, QM_NAME("operand")));
    });
}

}  // namespace

void init_checker(py::module_ &m) {
    // The linter picks a hook by the lowercased node class, so these name strings decide which
    // nodes reach each function.
    qm::make_checker(m, "retrieval", MESSAGES, qm::option_table({}),
                     {
                         qm::hook("visit_call", &visit_call),
                         qm::hook("visit_attribute", &visit_attribute),
                         qm::hook("visit_compare", &visit_compare),
                         qm::hook("visit_if", &visit_if),
                         qm::hook("visit_unaryop", &visit_unaryop),
                     });
}

}  // namespace retrieval
