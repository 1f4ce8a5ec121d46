// The reverse_lazy fix: a `reverse_lazy(...)` call evaluated below module level becomes `reverse(...)`,
// and the module's `from django.urls import` statement is repaired to match.
//
// The call is renamed only to a name the module has: where no statement can give `reverse`, an import
// of it is added, and where none can be added the call is left as it is.
#include "urls.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace urls {
namespace {
using namespace pybind11::literals;

py::iterable import_froms(py::handle tree) {
    return qm::attr(tree, QM_NAME("nodes_of_class"))(NODE_CLASS("ImportFrom"));
}

bool is_django_urls(py::handle import_from) { return text_equals(qm::attr(import_from, QM_NAME("modname")), "django.urls"); }

py::object first_django_urls_import(py::handle module_node) {
    for (py::handle statement : import_froms(module_node))
        if (is_django_urls(statement)) return py::reinterpret_borrow<py::object>(statement);
    return py::object();
}

bool has_entry(py::handle names, const char *name) {
    for (py::handle entry : names)
        if (text_equals(py::reinterpret_borrow<py::tuple>(entry)[0], name)) return true;
    return false;
}

// Whether the module still reads `name` once the fix is done. Calls are skipped when they are about to
// become `reverse` calls: the call being fixed when it is known, else every misused `reverse_lazy`
// call. Every other read counts, not only calls: dropping the import under a remaining read would
// leave a name the module does not define.
bool read_elsewhere(py::handle module_node, py::handle name, py::handle fixing) {
    for (py::handle read : qm::attr(module_node, QM_NAME("nodes_of_class"))(NODE_CLASS("Name"))) {
        if (!qm::attr(read, QM_NAME("name")).equal(name)) continue;
        py::object parent = qm::attr(read, QM_NAME("parent"));
        bool is_callee = qm::is_instance(parent, NODE_CLASS("Call")) && qm::attr(parent, QM_NAME("func")).is(read);
        if (is_callee && (fixing ? parent.is(fixing) : found(is_misusing_reverse_lazy(parent)))) continue;
        return true;
    }
    return false;
}

// Adds `reverse` beside the other entries (in name order, then alias; no alias first) and drops the
// first `reverse_lazy` entry when the module no longer reads it. A star entry already brings both:
// such a statement is left as it is, since an entry beside a star cannot be printed back as source.
void repair_entries(py::handle statement, py::handle module_node, py::handle fixing) {
    py::list names = qm::attr(statement, QM_NAME("names"));
    if (has_entry(names, "*")) return;
    if (!has_entry(names, "reverse")) {
        names.append(py::make_tuple("reverse", py::none()));
        std::vector<py::object> entries;
        for (py::handle entry : names) entries.push_back(py::reinterpret_borrow<py::object>(entry));
        auto key = [](const py::object &entry) {
            py::tuple pair = entry;
            py::object alias = pair[1];
            return std::make_tuple(pair[0].cast<std::string>(), !alias.is_none(),
                                   alias.is_none() ? std::string() : alias.cast<std::string>());
        };
        std::stable_sort(entries.begin(), entries.end(),
                         [&key](const py::object &a, const py::object &b) { return key(a) < key(b); });
        py::list sorted;
        for (auto &entry : entries) sorted.append(entry);
        names[py::slice(0, names.size(), 1)] = sorted;  // edited in place: the statement keeps its list
    }
    for (size_t i = 0; i < names.size(); ++i) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(names[i]);
        if (!text_equals(entry[0], "reverse_lazy")) continue;
        py::object bound = entry[1].is_none() ? py::object(entry[0]) : py::object(entry[1]);
        if (!read_elsewhere(module_node, bound, fixing)) names.attr("pop")(i);
        break;
    }
}

bool is_import(py::handle node) {
    return qm::is_instance(node, NODE_CLASS("ImportFrom")) || qm::is_instance(node, NODE_CLASS("Import"));
}

// No `from django.urls import` to repair and no `reverse` bound: the suggestion builder's list of new
// nodes takes the import, which it places before the file's first line. A tree without that list (the
// whole module being visited) cannot take a new statement while its body is walked: there the call
// keeps `reverse_lazy`.
void add_import(py::handle module_node, py::handle import_string) {
    py::object new_nodes = qm::attr_or(module_node, QM_NAME("new_nodes"), py::none());
    if (!py::isinstance<py::list>(new_nodes)) return;
    py::object statement = py::list(qm::attr(QM_IMPORT("astroid", "parse")(import_string), QM_NAME("body")))[0];
    py::setattr(statement, QM_NAME("parent"), module_node);
    new_nodes.attr("append")(statement);
    py::setattr(module_node, QM_NAME("reverse_import_pending"), py::bool_(true));
}

// Whether `name` is bound at module level by an import statement.
bool imported_at_module_level(py::handle module_node, const char *name) {
    py::dict locals = qm::attr(module_node, QM_NAME("locals"));
    if (!locals.contains(name)) return false;
    for (py::handle binding : locals[name])
        if (is_import(binding)) return true;
    return false;
}

// The import step; `fixing` is the call the fixer is about to rename, null when not known.
void ensure_import_for(py::object module_node, py::object modname, py::object import_string, py::handle fixing) {
    py::str marker("skip_" + py::str(modname).cast<std::string>());
    if (qm::has_attr(module_node, marker)) return;
    py::object statement = first_django_urls_import(module_node);
    if (statement) {
        repair_entries(statement, module_node, fixing);
        py::object others = qm::attr_or(module_node, QM_NAME("replace_other_nodes"), py::none());
        if (!others.is_none()) others.attr("append")(statement);
    } else if (!qm::attr(module_node, QM_NAME("locals")).contains("reverse")) {
        add_import(module_node, import_string);
    }
    py::setattr(module_node, marker, py::bool_(true));
}

void ensure_import(py::object module_node, py::object modname, py::object import_string) {
    ensure_import_for(module_node, modname, import_string, py::handle());
}

// The name under which the module has Django's `reverse` once the import step ran; null when it has
// none (then the call keeps `reverse_lazy`).
py::object reverse_name(py::handle module_node) {
    for (py::handle statement : import_froms(module_node)) {
        if (!is_django_urls(statement)) continue;
        for (py::handle entry : qm::attr(statement, QM_NAME("names"))) {
            py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
            if (text_equals(pair[0], "*")) return py::str("reverse");
            if (text_equals(pair[0], "reverse")) return pair[1].is_none() ? py::str("reverse") : py::object(pair[1]);
        }
    }
    if (qm::has_attr(module_node, QM_NAME("reverse_import_pending")) || imported_at_module_level(module_node, "reverse"))
        return py::str("reverse");
    return py::object();
}

py::object transform_reverse_lazy_to_reverse(py::object call_node) {
    py::object module_node = qm::attr(call_node, QM_NAME("root"))();
    ensure_import_for(module_node, py::str("reverse"), py::str("from django.urls import reverse"), call_node);
    py::object name = reverse_name(module_node);
    if (name) QM_PACKAGE_ATTR("helpers", "set_function_name")("node"_a = call_node, "new_name"_a = name);
    return call_node;
}

}  // namespace

void init_fixers(py::module_ &m) {
    qm::def(m, "transform_reverse_lazy_to_reverse", &transform_reverse_lazy_to_reverse, py::arg("call_node"),
            "Turn a misused reverse_lazy call into a reverse call, repairing the import; returns the call.");
    qm::def(m, "ensure_import", &ensure_import, py::arg("module_node"), py::arg("modname"), py::arg("import_string"),
            "Make `from django.urls import` bring reverse (once per tree).");
}

}  // namespace urls
