// Django class predicates: what a syntax-tree value stands for in Django terms, decided by the
// qualified names in its ancestry as astroid resolves it.
//
// These run for many nodes of every linted module, so they test cheap shapes before asking astroid
// for anything and never infer the same value twice.
#include "helpers.hpp"

#include <cstring>

namespace helpers {
namespace {

struct Ancestor {
    const char *qname;  // "django.db.models.base.Model"
    const char *name;   // "Model": the last component, compared first
};

constexpr Ancestor MODEL{"django.db.models.base.Model", "Model"};
constexpr Ancestor RELATED_FIELD{"django.db.models.fields.related.RelatedField", "RelatedField"};
constexpr Ancestor QUERYSET{"django.db.models.query.QuerySet", "QuerySet"};
constexpr Ancestor MANAGER{"django.db.models.manager.Manager", "Manager"};
constexpr Ancestor MODEL_ADMIN{"django.contrib.admin.options.BaseModelAdmin", "BaseModelAdmin"};
constexpr Ancestor FIELD{"django.db.models.fields.Field", "Field"};
constexpr Ancestor MIGRATION{"django.db.migrations.migration.Migration", "Migration"};

bool text_equals(py::handle text, const char *expected) {
    if (!PyUnicode_Check(text.ptr())) return false;
    Py_ssize_t size = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    return static_cast<size_t>(size) == std::strlen(expected) && std::memcmp(utf8, expected, size) == 0;
}

// One class of an ancestry has the qualified name Q. A plain ClassDef's qname() always ends in its
// own name, so a different name settles it without building the dotted path; subclasses of ClassDef
// (the QuerySet stand-in of the inference shims) may answer qname() as they like, so they are asked.
bool class_has_qname(py::handle cls, const Ancestor &wanted) {
    if (Py_TYPE(cls.ptr()) == reinterpret_cast<PyTypeObject *>(QM_IMPORT("astroid.nodes", "ClassDef").ptr())) {
        if (!text_equals(qm::attr(cls, QM_NAME("name")), wanted.name)) return false;
    }
    return text_equals(qm::attr(cls, QM_NAME("qname"))(), wanted.qname);
}

// The ancestry test: V.mro() holds a class named Q. Raises whatever astroid raises on the way
// (a value without mro, an inconsistent hierarchy, a failing inference of bases).
bool ancestry_has(py::handle value, const Ancestor &wanted) {
    py::object order = qm::class_mro(value);
    for (py::handle cls : order)
        if (class_has_qname(cls, wanted)) return true;
    return false;
}

// The ancestry test with every ordinary error answered false. None, what safe_infer gives for an
// uninferable or ambiguous value, has no ancestry: false without raising for it.
bool guarded_ancestry_has(py::handle value, const Ancestor &wanted) {
    if (value.is_none()) return false;
    try {
        return ancestry_has(value, wanted);
    } catch (py::error_already_set &e) {
        if (qm::is_ordinary_error(e)) return false;
        throw;
    }
}

// What astroid infers first for a base-class expression, as its own ancestry takes it: the first
// value that is not None, an instance standing for its class. None when that is no class.
py::object astroid_base_value(py::handle base) {
    py::iterator values = qm::attr(base, QM_NAME("infer"))();
    for (py::handle value : values) {
        if (qm::is_instance(value, QM_IMPORT("astroid.nodes", "Const")) && qm::attr(value, QM_NAME("value")).is_none())
            continue;
        py::object cls = py::reinterpret_borrow<py::object>(value);
        if (qm::is_instance(cls, QM_IMPORT("astroid.bases", "Instance"))) cls = qm::attr(cls, QM_NAME("_proxied"));
        return qm::is_instance(cls, QM_IMPORT("astroid.nodes", "ClassDef")) ? cls : py::object(py::none());
    }
    return py::none();
}

// A class's ancestry holds Q when each base stands for the binding in effect where the class
// statement runs (see bindings.cpp); a base whose binding cannot be told that way stands for what
// astroid infers, with astroid's ancestry above it. `answers` keeps the answer per class.
bool effective_ancestry_has(py::handle cls, const Ancestor &wanted, py::handle answers, int depth) {
    if (class_has_qname(cls, wanted)) return true;
    // Deeper than any real hierarchy: astroid's answer, which led here, stands.
    if (depth > 64) return true;
    PyObject *known = PyDict_GetItemWithError(answers.ptr(), cls.ptr());
    if (known) return known == Py_True;
    if (PyErr_Occurred()) throw py::error_already_set();
    // A class met again on its own way up (a hierarchy astroid could not order) adds nothing.
    if (PyDict_SetItem(answers.ptr(), cls.ptr(), Py_False) < 0) throw py::error_already_set();
    bool answer = false;
    for (py::handle base : qm::attr(cls, QM_NAME("bases"))) {
        py::object effective = qm::or_else([&] { return effective_base_class(base); }, py::object());
        answer = effective ? effective_ancestry_has(effective, wanted, answers, depth + 1)
                           : guarded_ancestry_has(qm::or_else([&] { return astroid_base_value(base); }), wanted);
        if (answer) break;
    }
    if (PyDict_SetItem(answers.ptr(), cls.ptr(), answer ? Py_True : Py_False) < 0) throw py::error_already_set();
    return answer;
}

// Whether the value is a Django model class (or an instance of one). astroid's ancestry decides,
// except that a class statement whose bases astroid takes from a binding that is not in effect
// there (a name a star import brought in and the module then defined anew) is judged through the
// bindings in effect. Within a run the answer is kept per class.
bool is_model(py::handle value) {
    if (!guarded_ancestry_has(value, MODEL)) return false;
    py::object cls = py::reinterpret_borrow<py::object>(value);
    if (qm::is_instance(cls, QM_IMPORT("astroid.bases", "Instance"))) cls = qm::attr(cls, QM_NAME("_proxied"));
    if (!qm::is_instance(cls, QM_IMPORT("astroid.nodes", "ClassDef"))) return true;
    py::object answers = qm::run_cache("effective_model_ancestry");
    if (answers.is_none()) answers = py::dict();
    try {
        return effective_ancestry_has(cls, MODEL, answers, 0);
    } catch (py::error_already_set &e) {
        if (qm::is_ordinary_error(e)) return true;
        throw;
    }
}

bool is_model_field(py::object node) {
    // A literal infers to itself, an instance of a builtin type: never a field. Keyword values are
    // mostly literals, so this spares their inference.
    if (qm::is_instance(node, QM_IMPORT("astroid.nodes", "Const"))) return false;
    try {
        return guarded_ancestry_has(safe_infer(node), FIELD);
    } catch (py::error_already_set &e) {
        if (qm::is_ordinary_error(e)) return false;
        throw;
    }
}

enum class Verdict { Undecided, Yes, No };

// Class definitions stand only in statement bodies (of modules, classes, functions, compound
// statements, exception handlers and match cases), never inside an expression. Walking statements
// alone meets them in the same order as a walk of every node, without visiting the expressions.
bool may_hold_class_definitions(py::handle node) {
    return py::cast<bool>(qm::attr(node, QM_NAME("is_statement"))) ||
           qm::is_instance(node, QM_IMPORT("astroid.nodes", "MatchCase"));
}

// The first class definition (depth-first, in source order) whose ancestry can be computed
// decides; one whose value does not infer or whose ancestry raises is passed over.
Verdict migration_verdict(py::handle node) {
    if (qm::is_instance(node, QM_IMPORT("astroid.nodes", "ClassDef"))) {
        py::object value = safe_infer(node);
        if (!value.is_none()) {
            try {
                return ancestry_has(value, MIGRATION) ? Verdict::Yes : Verdict::No;
            } catch (py::error_already_set &e) {
                if (!qm::is_ordinary_error(e)) throw;
            }
        }
    }
    for (py::handle child : qm::attr(node, QM_NAME("get_children"))()) {
        if (!may_hold_class_definitions(child)) continue;
        Verdict verdict = migration_verdict(child);
        if (verdict != Verdict::Undecided) return verdict;
    }
    return Verdict::Undecided;
}

bool is_migration_file(py::object node) {
    return migration_verdict(qm::attr(node, QM_NAME("root"))()) == Verdict::Yes;
}

// The node that binds `abstract` in the scope's Meta, or False. Only an unbound name is caught.
py::object is_node_abstract_model(py::object node) {
    try {
        py::object meta = node[py::str("Meta")];
        // `Meta = Base.Meta` or an import binds Meta without a scope to look `abstract` up in.
        if (!qm::is_instance(meta, QM_IMPORT("astroid.nodes", "LocalsDictNodeNG"))) return py::bool_(false);
        return meta[py::str("abstract")];
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyError)) return py::bool_(false);
        throw;
    }
}

}  // namespace

void init_predicates(py::module_ &m) {
    m.attr("DJANGO_STRING_FIELDS") =
        py::set(py::make_tuple("TextField", "CharField", "URLField", "EmailField", "SlugField"));
    m.attr("DJANGO_BOOLEAN_FIELDS") = py::set(py::make_tuple("BooleanField", "NullBooleanField"));

    qm::def(
        m, "is_model", [](py::object node, py::kwargs) { return is_model(node); },
        py::arg("node"));
    qm::def(
        m, "is_related_field", [](py::object node, py::kwargs) { return guarded_ancestry_has(node, RELATED_FIELD); },
        py::arg("node"));
    qm::def(
        m, "is_queryset", [](py::object node) { return guarded_ancestry_has(node, QUERYSET); }, py::arg("node"));
    qm::def(
        m, "is_model_manager", [](py::object node) { return guarded_ancestry_has(node, MANAGER); }, py::arg("node"));
    qm::def(
        m, "is_model_admin", [](py::object node) { return guarded_ancestry_has(node, MODEL_ADMIN); },
        py::arg("node"));
    qm::def(m, "is_model_field", &is_model_field, py::arg("node"));
    qm::def(m, "is_migration_file", &is_migration_file, py::arg("node"));
    qm::def(m, "is_node_abstract_model", &is_node_abstract_model, py::arg("node"));
}

}  // namespace helpers
