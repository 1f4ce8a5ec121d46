// The lint side of the model field rules: the Checker the lint driver registers.
//
// visit_call asks the six call detectors about each field declaration that is assigned to a name
// and counts it for its scope (a base field, ArrayField's, counts with the field it is passed to);
// visit_keyword asks the two keyword detectors about each argument of a field call; leave_classdef
// reports a model with more counted fields than "max-columns".
// The hooks share what inference told about a call (FieldCall) between the detectors of the call
// and the hooks of its keywords, and whether the module is a migration, so each is asked once.
// A detector that fails on a shape it does not expect gives no message; the lint goes on.
#include <memory>

#include "columns.hpp"
#include "detectors.hpp"

namespace columns {
namespace {
using namespace pybind11::literals;

constexpr qm::Message MESSAGES[] = {
    {"C2000", "nullable-string-field", "Nullable"},
    {"C2001", "tall-model", "Too many fields"},
    {"C2002", "redundant-default-args", "Implicit false"},
    {"C2003", "field-null-not-blank", "Field not nullable"},
    {"C2004", "brittle-unique-for", "Brittle unique"},
    {"C2005", "missing-related-name", "ForeignKey missing"},
    {"C2006", "huge-max-length", "Huge charfield max_length"},
    {"C2008", "deprecated-nullboolean-field", "Nullable BooleanField"},
    {"C2011", "non-unique-primary", "Non-unique primary key"},
};

py::tuple options_table() {
    return qm::option_table({
        {"max-columns", "int", py::int_(20), "<int>", "Maximum number of fields for a model"},
        {"max-charfield-length", "int", py::int_(MAX_CHARFIELD_LENGTH), "<int>",
         "Maximum size of max_length on a CharField"},
    });
}

using qm::report;

// self.<name>, created by `make` when the hooks run without visit_module having started the module.
template <typename Make>
py::object instance_state(py::handle self, py::handle name, Make &&make) {
    py::object value = qm::attr_or(self, name, py::none());
    if (value.is_none()) {
        value = make();
        py::setattr(self, name, value);
    }
    return value;
}

py::object field_counter(py::handle self) {
    return instance_state(self, QM_NAME("field_counter"),
                          [] { return py::reinterpret_borrow<py::object>(QM_IMPORT("collections", "Counter"))(); });
}

// The facts of one call node, made on first use and kept until the next module.
FieldCall &facts_for(py::handle self, py::handle call) {
    py::object cache = instance_state(self, QM_NAME("_field_calls"), [] { return py::dict(); });
    PyObject *found = PyDict_GetItemWithError(cache.ptr(), call.ptr());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        py::object facts = py::cast(std::make_shared<FieldCall>(py::reinterpret_borrow<py::object>(call)));
        if (PyDict_SetItem(cache.ptr(), call.ptr(), facts.ptr()) < 0) throw py::error_already_set();
        found = facts.ptr();
    }
    return py::handle(found).cast<FieldCall &>();
}

// helpers.is_migration_file answers for the whole module: ask it once per module.
bool in_migration(py::handle self, py::handle node) {
    return qm::per_module_answer(self, node, QM_NAME("_migration_module"), [&](py::handle) {
        return truthy(qm::peer::helpers::is_migration_file()(node));
    });
}

py::object charfield_limit(py::handle self) {
    py::object config = qm::attr(qm::attr(self, QM_NAME("linter")), QM_NAME("config"));
    py::object limit = qm::attr_or(config, QM_NAME("max_charfield_length"), py::none());
    return limit.is_none() ? py::int_(MAX_CHARFIELD_LENGTH) : limit;
}

void visit_module(py::object self, py::object node) {
    py::setattr(self, QM_NAME("field_counter"), py::reinterpret_borrow<py::object>(QM_IMPORT("collections", "Counter"))());
    py::setattr(self, QM_NAME("_field_calls"), py::dict());
    py::setattr(self, QM_NAME("_migration_module"), py::none());
}

void leave_classdef(py::object self, py::object node) {
    qm::hook_step([&] {
        if (!truthy(qm::peer::helpers::is_model()(node))) return;
        py::object count = field_counter(self)[node];
        py::object max_columns = qm::checker_option(self, "max_columns");
        int tall = PyObject_RichCompareBool(count.ptr(), max_columns.ptr(), Py_GT);
        if (tall < 0) throw py::error_already_set();
        if (tall == 1) report(self, "C2001", node, py::dict("count"_a = count));
    });
}

void visit_call(py::object self, py::object node) {
    py::object name;
    FieldCall *call = nullptr;
    qm::hook_step([&] {
        if (in_migration(self, node)) return;
        FieldCall &facts = facts_for(self, node);
        // The assigned name is read from the tree alone: test it before inferring anything.
        if (facts.member_name().is_none() || !facts.is_model_field()) return;
        // A base field is part of the field it is passed to: the model has one field there, not two.
        if (!facts.is_base_field()) {
            py::object counter = field_counter(self);
            py::object scope = qm::attr(node, QM_NAME("scope"))();
            counter[scope] = py::object(counter[scope]) + py::int_(1);
        }
        name = facts.field_name();
        call = &facts;
    });
    if (!call) return;

    qm::hook_step([&] {
        if (truthy(huge_char_field(*call, charfield_limit(self))))
            report(self, "C2006", node, py::dict("name"_a = name, "value"_a = judged_max_length(*call)));
    });
    qm::hook_step([&] {
        if (truthy(null_stringfield(*call))) report(self, "C2000", node, py::dict("name"_a = name));
    });
    qm::hook_step([&] {
        if (truthy(fk_missing_related_name(*call))) report(self, "C2005", node, py::dict("name"_a = name));
    });
    qm::hook_step([&] {
        if (truthy(nullboolean(*call))) report(self, "C2008", node, py::dict("name"_a = name));
    });
    qm::hook_step([&] {
        if (truthy(non_unique_fk(*call))) report(self, "C2011", node, py::dict("name"_a = name));
    });
    qm::hook_step([&] {
        if (truthy(missing_blank_true(*call))) report(self, "C2003", node, py::dict("name"_a = name));
    });
}

void visit_keyword(py::object self, py::object node) {
    py::object parent;
    FieldCall *call = nullptr;
    qm::hook_step([&] {
        if (in_migration(self, node)) return;
        // `**options` names no argument: neither keyword rule can apply, so the call is not inferred.
        if (qm::attr(node, QM_NAME("arg")).is_none()) return;
        parent = qm::attr(node, QM_NAME("parent"));
        if (!qm::is_instance(parent, QM_IMPORT("astroid.nodes", "Call"))) return;
        FieldCall &facts = facts_for(self, parent);
        if (facts.is_model_field()) call = &facts;
    });
    if (!call) return;

    qm::hook_step([&] {
        KeywordRedundancy redundancy = redundant_kwarg(node, *call);
        if (truthy(redundancy.result))
            report(self, "C2002", parent,
                   py::dict("name"_a = call->field_name(), "option"_a = qm::attr(node, QM_NAME("arg")),
                            "value"_a = redundancy.value));
    });
    qm::hook_step([&] {
        if (truthy(fragile_unique_for(node)))
            report(self, "C2004", parent,
                   py::dict("name"_a = call->field_name(), "option"_a = qm::attr(node, QM_NAME("arg"))));
    });
}

}  // namespace

void init_checker(py::module_ &m) {
    m.attr("MAX_CHARFIELD_LENGTH") = py::int_(MAX_CHARFIELD_LENGTH);
    // Holder of the per-call facts the hooks keep between visit_call and visit_keyword.
    py::class_<FieldCall, std::shared_ptr<FieldCall>>(m, "_FieldCallFacts");
    qm::make_checker(m, "columns", MESSAGES, options_table(),
                     {
                         qm::hook("visit_module", &visit_module),
                         qm::hook("leave_classdef", &leave_classdef),
                         qm::hook("visit_keyword", &visit_keyword),
                         qm::hook("visit_call", &visit_call),
                     });
}

}  // namespace columns
