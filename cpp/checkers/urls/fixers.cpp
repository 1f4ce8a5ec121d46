// The reverse_lazy fix: a `reverse_lazy(...)` call evaluated below module level becomes `reverse(...)`,
// and the module's `from django.urls import` statement is repaired to match.
//
// The call is renamed only to a name that reads Django's `reverse` where the call stands: `reverse`,
// or a free `django_reverse` alias when the module binds `reverse` to something else. Where no
// statement can give it, an import is added, and where none can be added the call is left as it is.
// `reverse_lazy` leaves the import once nothing reads it any more.
#include "urls.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace urls {
namespace {
using namespace pybind11::literals;

py::iterable import_froms(py::handle tree) {
    return qm::attr(tree, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("ImportFrom"));
}

bool has_entry(py::handle names, const char *name) {
    for (py::handle entry : names)
        if (text_equals(py::reinterpret_borrow<py::tuple>(entry)[0], name)) return true;
    return false;
}

// The modules a project imports Django's `reverse` and `reverse_lazy` from.
bool is_django_url_module(py::handle import_from) {
    py::object modname = qm::attr(import_from, QM_NAME("modname"));
    return text_equals(modname, "django.urls") || text_equals(modname, "django.urls.base") ||
           text_equals(modname, "django.core.urlresolvers");
}

// The name an entry binds: its alias, else the imported name.
py::object bound_name(py::handle entry) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
    return pair[1].is_none() ? py::object(pair[0]) : py::object(pair[1]);
}

// Whether `statement` binds `name` to Django's `reverse`.
bool binds_django_reverse(py::handle statement, py::handle name) {
    if (!qm::is_instance(statement, QM_NODE_CLASS("ImportFrom")) || !is_django_url_module(statement)) return false;
    for (py::handle entry : qm::attr(statement, QM_NAME("names"))) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
        if (text_equals(pair[0], "*") && text_equals(name, "reverse")) return true;
        if (text_equals(pair[0], "reverse") && bound_name(entry).equal(name)) return true;
    }
    return false;
}

// Whether a call at `call_node` can read Django's `reverse` under `name`: nothing in the module binds
// that name to anything else, and no scope around the call binds it at all.
bool can_call_as(py::handle module_node, py::handle call_node, py::handle name) {
    py::dict locals = qm::attr(module_node, QM_NAME("locals"));
    if (locals.contains(name))
        for (py::handle binding : locals[name])
            if (!binds_django_reverse(binding, name)) return false;
    py::tuple found = qm::attr(qm::attr(call_node, QM_NAME("func")), QM_NAME("lookup"))(name);
    py::object frame = found[0];
    return frame.is(module_node) || py::len(found[1]) == 0;
}

// The name the renamed calls use: the one a Django import already gives `reverse` in the module, else
// `reverse`, else the first free `django_reverse` name. Null when none can be used at the call.
py::object reverse_name_for(py::handle module_node, py::handle call_node) {
    for (py::handle statement : import_froms(module_node)) {
        if (!is_django_url_module(statement)) continue;
        for (py::handle entry : qm::attr(statement, QM_NAME("names"))) {
            py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
            if (!text_equals(pair[0], "reverse")) continue;
            py::object name = bound_name(entry);
            if (can_call_as(module_node, call_node, name)) return name;
        }
    }
    std::vector<std::string> candidates{"reverse", "django_reverse"};
    for (int n = 2; n < 10; ++n) candidates.push_back("django_reverse_" + std::to_string(n));
    for (const std::string &candidate : candidates) {
        py::str name(candidate);
        if (can_call_as(module_node, call_node, name)) return name;
    }
    return py::object();
}

void record_changed(py::handle module_node, py::handle statement) {
    py::object others = qm::attr_or(module_node, QM_NAME("replace_other_nodes"), py::none());
    if (!py::isinstance<py::list>(others)) return;
    for (py::handle listed : others)
        if (listed.is(statement)) return;
    others.attr("append")(statement);
}

// Adds the entry for `reverse` under `name` beside the other entries (in name order, then alias; no
// alias first).
void add_reverse_entry(py::handle statement, py::handle name) {
    py::list names = qm::attr(statement, QM_NAME("names"));
    names.append(py::make_tuple("reverse", text_equals(name, "reverse") ? py::object(py::none())
                                                                         : py::reinterpret_borrow<py::object>(name)));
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

// Makes Django's `reverse` available under `name`: through the module's first Django URL import
// (a star entry already brings it), or any other import that binds it, or a new import statement for
// the suggestion builder to add. False when none can be had (a whole module being fixed, which has no
// place for a new statement while its body is walked): then the calls keep `reverse_lazy`.
bool provide_reverse(py::handle module_node, py::handle name) {
    py::dict locals = qm::attr(module_node, QM_NAME("locals"));
    if (locals.contains(name))
        for (py::handle binding : locals[name])
            if (binds_django_reverse(binding, name)) return true;
    for (py::handle statement : import_froms(module_node)) {
        if (!is_django_url_module(statement) || text_equals(qm::attr(statement, QM_NAME("modname")), "django.core.urlresolvers"))
            continue;
        py::list names = qm::attr(statement, QM_NAME("names"));
        if (has_entry(names, "*")) return text_equals(name, "reverse");
        add_reverse_entry(statement, name);
        record_changed(module_node, statement);
        return true;
    }
    py::object new_nodes = qm::attr_or(module_node, QM_NAME("new_nodes"), py::none());
    if (!py::isinstance<py::list>(new_nodes)) return false;
    std::string text = "from django.urls import reverse";
    if (!text_equals(name, "reverse")) text += " as " + py::str(name).cast<std::string>();
    py::object statement = py::list(qm::attr(QM_IMPORT("astroid", "parse")(text), QM_NAME("body")))[0];
    py::setattr(statement, QM_NAME("parent"), module_node);
    new_nodes.attr("append")(statement);
    return true;
}

// How many Name nodes of the module read each name, kept on the tree between the renames of one
// fix, which keep it up to date: counting afresh after every renamed call would cost the whole module
// per call.
constexpr const char *NAME_READS = "_urls_name_reads";
constexpr const char *DJANGO_URL_IMPORTS = "_urls_django_imports";

py::dict counted_name_reads(py::handle module_node) {
    py::dict reads;
    for (py::handle name : qm::attr(module_node, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Name"))) {
        py::object text = qm::attr(name, QM_NAME("name"));
        reads[text] = py::int_(py::cast<long>(reads.attr("get")(text, 0)) + 1);
    }
    py::setattr(module_node, QM_NAME(NAME_READS), reads);
    return reads;
}

long reads_of(py::handle reads, py::handle name) { return py::cast<long>(reads.attr("get")(name, 0)); }

// A call's callee read `from` and now reads `to`.
void note_renamed_read(py::handle module_node, py::handle from, py::handle to) {
    py::object reads = qm::attr_or(module_node, QM_NAME(NAME_READS), py::none());
    if (!PyDict_Check(reads.ptr())) return;
    reads[from] = py::int_(reads_of(reads, from) - 1);
    reads[to] = py::int_(reads_of(reads, to) + 1);
}

// Whether some Name node of the module reads `name`. The kept count answers while it says so; a count
// that has come down to nothing is made again before an entry goes on its word, as other fixes may
// have rewritten the code around a read.
bool is_read(py::handle module_node, py::handle name) {
    py::object reads = qm::attr_or(module_node, QM_NAME(NAME_READS), py::none());
    if (PyDict_Check(reads.ptr()) && reads_of(reads, name) > 0) return true;
    return reads_of(counted_name_reads(module_node), name) > 0;
}

// The module's imports from Django's URL modules, found once per tree: the fixes edit their entries
// in place and add new statements beside the tree, never into it.
py::list django_url_imports(py::handle module_node) {
    py::object kept = qm::attr_or(module_node, QM_NAME(DJANGO_URL_IMPORTS), py::none());
    if (PyList_Check(kept.ptr())) return kept;
    py::list found;
    for (py::handle statement : import_froms(module_node))
        if (is_django_url_module(statement)) found.append(statement);
    py::setattr(module_node, QM_NAME(DJANGO_URL_IMPORTS), found);
    return found;
}

// Once nothing in the module reads the name a Django import gives `reverse_lazy`, its entry goes
// (unless it is the statement's only entry, which cannot go without the statement).
void drop_unread_reverse_lazy(py::handle module_node) {
    for (py::handle statement : django_url_imports(module_node)) {
        py::list names = qm::attr(statement, QM_NAME("names"));
        for (size_t i = 0; i < names.size(); ++i) {
            py::tuple entry = py::reinterpret_borrow<py::tuple>(names[i]);
            if (!text_equals(entry[0], "reverse_lazy")) continue;
            if (names.size() < 2 || is_read(module_node, bound_name(entry))) break;
            names.attr("pop")(i);
            record_changed(module_node, statement);
            break;
        }
    }
}

// The import step, once per tree: the name for `reverse` is chosen and made available.
void ensure_import_for(py::object module_node, py::object modname, py::handle fixing) {
    py::str marker("skip_" + py::str(modname).cast<std::string>());
    if (qm::has_attr(module_node, marker)) return;
    py::object name = fixing ? reverse_name_for(module_node, fixing) : py::object(py::str("reverse"));
    if (name && !provide_reverse(module_node, name)) name = py::object();
    py::setattr(module_node, QM_NAME("reverse_call_name"), name ? name : py::object(py::none()));
    py::setattr(module_node, marker, py::bool_(true));
}

void ensure_import(py::object module_node, py::object modname, py::object import_string) {
    (void)import_string;  // the statement is always Django's `from django.urls import reverse`
    ensure_import_for(module_node, modname, py::handle());
    drop_unread_reverse_lazy(module_node);
}

py::object transform_reverse_lazy_to_reverse(py::object call_node) {
    py::object module_node = qm::attr(call_node, QM_NAME("root"))();
    ensure_import_for(module_node, py::str("reverse"), call_node);
    py::object name = qm::attr_or(module_node, QM_NAME("reverse_call_name"), py::none());
    if (name.is_none() || !can_call_as(module_node, call_node, name)) return call_node;
    py::object before = qm::attr(qm::attr(call_node, QM_NAME("func")), QM_NAME("name"));
    qm::peer::helpers::set_function_name()("node"_a = call_node, "new_name"_a = name);
    note_renamed_read(module_node, before, name);
    drop_unread_reverse_lazy(module_node);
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
