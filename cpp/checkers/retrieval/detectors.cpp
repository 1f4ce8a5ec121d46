// Detectors of the QuerySet rules: len() of a QuerySet, count() used as a truth test or compared
// with 0 or 1, a QuerySet used as a truth test, and pk/id read through a foreign key.
//
// Inference is what a lint run pays for, so every detector tests node kinds, names and argument
// counts first and infers only when they pass. Inference goes through pylint's safe_infer, whose
// cache answers a second question about the same node without inferring again.
#include "retrieval.hpp"

namespace retrieval {
namespace {

bool is_kind(py::handle node, py::handle cls) { return qm::is_instance(node, cls); }

py::object field_or_none(py::handle node, py::handle name) { return qm::attr_or(node, name, py::none()); }

using qm::text_equals;

using qm::truthy;

// astroid gives up an inference once it has inferred InferenceContext.max_inferred (100) values its
// cache did not hold, and caches Uninferable for every node it meets after that. An attribute of a
// model instance whose class has a few mixins (`device.site`) costs more than that from a cold cache,
// and less once earlier inferences warmed it: the answer depended on what the process had inferred
// before. The project run found `.pk` through a key where the same statement, asked alone in a new
// process or after a fix (astroid empties its cache whenever a transform replaces a node), found
// nothing. While a detector infers, the budget is ample for real model hierarchies, so that it answers
// alike in any order and in any process; astroid's own budget applies again afterwards.
class InferenceBudget {
  public:
    InferenceBudget() {
        py::handle context_class = QM_IMPORT("astroid.context", "InferenceContext");
        py::object current = qm::attr(context_class, QM_NAME("max_inferred"));
        int overflow = 0;
        // A budget already as large (an enclosing detector's, or a host's own) is left as it is.
        if (!PyLong_Check(current.ptr()) || PyLong_AsLongAndOverflow(current.ptr(), &overflow) >= BUDGET || overflow > 0)
            return;
        undone_.emplace(context_class, QM_NAME("max_inferred"));
        if (PyObject_SetAttr(context_class.ptr(), QM_NAME("max_inferred").ptr(), py::int_(BUDGET).ptr()) < 0)
            throw py::error_already_set();
        saved_ = current.release().ptr();
    }
    ~InferenceBudget() {
        if (!saved_) return;
        qm::put_back_attribute(QM_IMPORT("astroid.context", "InferenceContext"), QM_NAME("max_inferred"), saved_);
        Py_DECREF(saved_);
    }
    InferenceBudget(const InferenceBudget &) = delete;
    InferenceBudget &operator=(const InferenceBudget &) = delete;

  private:
    static constexpr long BUDGET = 1000;
    std::optional<qm::UndoneInForkedChild> undone_;
    PyObject *saved_ = nullptr;  // astroid's budget while raised, else null
};

// The single value pylint infers for `node`, or none. An error escaping inference (astroid raises
// more than its own inference errors on unusual trees) counts as nothing inferred.
py::object inferred_value(py::handle node) {
    return qm::or_else([&] { return qm::safe_infer(node); });
}

// A helpers class test (is_queryset, is_model) on a value; false for none.
bool passes(py::handle test, py::handle value) {
    if (value.is_none()) return false;
    return truthy(test(value));
}

// `isinstance(...)`, `len(...)` and the like, where the name is Python's own (a module may bind the
// name to a function of its own): astroid infers these calls to a bool or an int, or to nothing, so
// they are never a QuerySet. Looking the name up is cheap beside inferring the call, whose
// arguments (the classes of an isinstance test) may pull whole modules in.
bool is_builtin_predicate_call(py::handle node) {
    if (!is_kind(node, QM_NODE_CLASS("Call"))) return false;
    py::object func = field_or_none(node, QM_NAME("func"));
    if (!is_kind(func, QM_NODE_CLASS("Name"))) return false;
    py::object name = field_or_none(func, QM_NAME("name"));
    if (!text_equals(name, "isinstance") && !text_equals(name, "issubclass") && !text_equals(name, "hasattr") &&
        !text_equals(name, "callable") && !text_equals(name, "len") && !text_equals(name, "bool"))
        return false;
    try {
        py::tuple binding = qm::attr(func, QM_NAME("lookup"))(name);
        py::object builtins = qm::attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("builtins_module"));
        return binding.size() == 2 && binding[0].ptr() == builtins.ptr() && truthy(binding[1]);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;  // inference decides, as for any other call
    }
}

// Expressions whose value is never a QuerySet, whatever they hold: no need to infer them.
bool cannot_be_queryset(py::handle node) {
    static PyObject *kinds = [] {
        py::tuple kinds = py::make_tuple(QM_NODE_CLASS("Const"), QM_NODE_CLASS("Compare"), QM_NODE_CLASS("Dict"),
                                         QM_NODE_CLASS("List"), QM_NODE_CLASS("Set"), QM_NODE_CLASS("Tuple"),
                                         QM_NODE_CLASS("ListComp"), QM_NODE_CLASS("SetComp"), QM_NODE_CLASS("DictComp"),
                                         QM_NODE_CLASS("GeneratorExp"), QM_NODE_CLASS("JoinedStr"), QM_NODE_CLASS("Lambda"));
        return kinds.release().ptr();
    }();
    if (qm::is_instance(node, kinds)) return true;
    // `not x` is always a bool.
    if (is_kind(node, QM_NODE_CLASS("UnaryOp")) && text_equals(field_or_none(node, QM_NAME("op")), "not")) return true;
    if (is_builtin_predicate_call(node)) return true;
    // `a and b`, `a or b` infer to values of their operands (or to nothing known): never a QuerySet
    // when no operand can be one.
    if (is_kind(node, QM_NODE_CLASS("BoolOp"))) {
        py::object values = field_or_none(node, QM_NAME("values"));
        if (!PyList_Check(values.ptr()) || PyList_GET_SIZE(values.ptr()) == 0) return false;
        for (py::handle value : values)
            if (!cannot_be_queryset(value)) return false;
        return true;
    }
    return false;
}

// The single positional argument of a call, or null when there is not exactly one.
py::object single_argument(py::handle call) {
    py::object args = field_or_none(call, QM_NAME("args"));
    if (!PyList_Check(args.ptr()) || PyList_GET_SIZE(args.ptr()) != 1) return py::object();
    return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(args.ptr(), 0));
}

bool has_no_positional_argument(py::handle call) {
    py::object args = field_or_none(call, QM_NAME("args"));
    return args.is_none() || (PyList_Check(args.ptr()) && PyList_GET_SIZE(args.ptr()) == 0);
}

// `len(X)` with one positional argument: X, else null.
py::object length_argument(py::handle node) {
    if (!is_kind(node, QM_NODE_CLASS("Call"))) return py::object();
    py::object func = field_or_none(node, QM_NAME("func"));
    if (!is_kind(func, QM_NODE_CLASS("Name")) || !text_equals(field_or_none(func, QM_NAME("name")), "len"))
        return py::object();
    return single_argument(node);
}

// `X.count()` without positional arguments: X, else null. A bare `count()` has no receiver and is
// not a QuerySet count.
py::object count_receiver(py::handle node) {
    if (!is_kind(node, QM_NODE_CLASS("Call"))) return py::object();
    py::object func = field_or_none(node, QM_NAME("func"));
    if (!is_kind(func, QM_NODE_CLASS("Attribute")) || !text_equals(field_or_none(func, QM_NAME("attrname")), "count"))
        return py::object();
    if (!has_no_positional_argument(node)) return py::object();
    return field_or_none(func, QM_NAME("expr"));
}

// The (operator, right operand) pair of a comparison with exactly one operator, else null.
py::object single_pair(py::handle ops) {
    if (!PyList_Check(ops.ptr()) || PyList_GET_SIZE(ops.ptr()) != 1) return py::object();
    py::object pair = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(ops.ptr(), 0));
    if (!PyTuple_Check(pair.ptr()) || PyTuple_GET_SIZE(pair.ptr()) != 2) return py::object();
    return pair;
}

bool equals_number(py::handle value, long number) {
    int equal = PyObject_RichCompareBool(value.ptr(), py::int_(number).ptr(), Py_EQ);
    if (equal < 0) {
        PyErr_Clear();  // a value that cannot be compared with a number is no match
        return false;
    }
    return equal == 1;
}

// One operator, either `first_op` with a right value equal to `first_value` or `second_op` with
// `second_value`.
py::object compare_shape(py::handle ops, const char *first_op, long first_value, const char *second_op,
                         long second_value) {
    py::object pair = single_pair(ops);
    if (!pair) return py::none();
    py::object op = pair[py::int_(0)];
    bool first = text_equals(op, first_op);
    if (!first && !text_equals(op, second_op)) return py::bool_(false);
    py::object right_value;
    try {
        right_value = qm::peer::helpers::astroid_node_to_value()(pair[py::int_(1)]);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return py::bool_(false);
    }
    return py::bool_(equals_number(right_value, first ? first_value : second_value));
}

bool looks_like_exists_operator(py::handle ops) {
    py::object pair = single_pair(ops);
    if (!pair) return false;
    py::object op = pair[py::int_(0)];
    return text_equals(op, ">") || text_equals(op, ">=") || text_equals(op, "==") || text_equals(op, "<");
}

py::object instance_class(py::handle value) { return qm::attr(value, QM_NAME("_proxied")); }

bool is_astroid_instance(py::handle value) { return qm::is_instance(value, QM_IMPORT("astroid.bases", "Instance")); }

// What the class ancestry of a field class says about it as a key: not a foreign key, a foreign
// key, or a one-to-one key (a foreign key too).
enum class KeyKind { none, foreign_key, one_to_one };

KeyKind key_kind(py::handle field_class) {
    KeyKind kind = KeyKind::none;
    try {
        for (py::handle cls : qm::attr(field_class, QM_NAME("mro"))()) {
            py::object qname = qm::attr(cls, QM_NAME("qname"))();
            if (text_equals(qname, "django.db.models.fields.related.OneToOneField")) return KeyKind::one_to_one;
            if (text_equals(qname, "django.db.models.fields.related.ForeignKey")) kind = KeyKind::foreign_key;
        }
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return KeyKind::none;
    }
    return kind;
}

bool is_none_constant(py::handle node) {
    return is_kind(node, QM_NODE_CLASS("Const")) && field_or_none(node, QM_NAME("value")).is_none();
}

py::object constant_value(py::handle node) {
    if (!is_kind(node, QM_NODE_CLASS("Const"))) return py::object();
    return field_or_none(node, QM_NAME("value"));
}

// The call that declares `name` in the body of `model_class` or one of its bases
// (`author = models.ForeignKey(...)`), or null.
py::object field_declaration(py::handle model_class, py::handle name) {
    py::object found = qm::attr(model_class, QM_NAME("getattr"))(name);
    for (py::handle target : found) {
        if (!is_kind(target, QM_NODE_CLASS("AssignName"))) continue;
        py::object statement = field_or_none(target, QM_NAME("parent"));
        if (!is_kind(statement, QM_NODE_CLASS("Assign")) && !is_kind(statement, QM_NODE_CLASS("AnnAssign"))) continue;
        py::object value = field_or_none(statement, QM_NAME("value"));
        if (is_kind(value, QM_NODE_CLASS("Call"))) return value;
    }
    return py::object();
}

// Argument `keyword` of a declaration call, or its positional argument at `position` (-1: none).
// Null when the call does not give it; `unknown` is set when a *args or **kwargs could hold it.
py::object declared_argument(py::handle call, const char *keyword, int position, bool &unknown) {
    py::object keywords = field_or_none(call, QM_NAME("keywords"));
    if (!keywords.is_none()) {
        for (py::handle item : keywords) {
            py::object arg = field_or_none(item, QM_NAME("arg"));
            if (arg.is_none()) unknown = true;
            else if (text_equals(arg, keyword)) return field_or_none(item, QM_NAME("value"));
        }
    }
    py::object args = field_or_none(call, QM_NAME("args"));
    if (args.is_none()) return py::object();
    py::list positional(args);
    for (py::handle arg : positional)
        if (is_kind(arg, QM_NODE_CLASS("Starred"))) unknown = true;
    if (position >= 0 && static_cast<size_t>(position) < positional.size() && !unknown) return positional[position];
    return py::object();
}

// The name of the primary key of a model class: the field declared with primary_key=True in its
// body or a model base's, else Django's automatic "id".
std::string primary_key_name(py::handle model_class) {
    for (py::handle cls : qm::attr(model_class, QM_NAME("mro"))()) {
        if (!truthy(qm::peer::helpers::is_model()(cls))) continue;
        for (py::handle statement : field_or_none(cls, QM_NAME("body"))) {
            if (!is_kind(statement, QM_NODE_CLASS("Assign"))) continue;
            py::object value = field_or_none(statement, QM_NAME("value"));
            if (!is_kind(value, QM_NODE_CLASS("Call"))) continue;
            bool unknown = false;
            py::object primary = declared_argument(value, "primary_key", -1, unknown);
            py::object flag = primary ? constant_value(primary) : py::object();
            if (!flag || !truthy(flag)) continue;
            py::list targets = field_or_none(statement, QM_NAME("targets"));
            if (targets.size() == 1 && is_kind(targets[0], QM_NODE_CLASS("AssignName")))
                return py::str(field_or_none(targets[0], QM_NAME("name")));
        }
    }
    return "id";
}

// Whether `to_field` of a declaration names the primary key of the model the key points to.
bool names_target_primary_key(py::handle declaration, py::handle to_field) {
    py::object name = constant_value(to_field);
    if (!name || !PyUnicode_Check(name.ptr())) return false;
    bool unknown = false;
    py::object to = declared_argument(declaration, "to", 0, unknown);
    if (!to || unknown) return false;
    py::object target = inferred_value(to);
    if (target.is_none() || !is_kind(target, QM_NODE_CLASS("ClassDef")) || !passes(qm::peer::helpers::is_model(), target))
        return false;
    return py::str(name).cast<std::string>() == primary_key_name(target);
}

// `owner.<field_name>_id` exists and holds what `owner.<field_name>.pk` reads only for a foreign
// or one-to-one key that refers to the primary key of its model (no `to_field`, or one naming that
// primary key). Many-to-many fields and generic relations are no foreign keys; a declaration that
// cannot be read is not trusted.
bool has_plain_key_column(py::handle owner_class, py::handle field_name, KeyKind kind) {
    try {
        py::object declaration = field_declaration(owner_class, field_name);
        if (!declaration) return false;
        bool unknown = false;
        py::object to_field = declared_argument(declaration, "to_field", kind == KeyKind::one_to_one ? 2 : 6, unknown);
        if (unknown) return false;
        if (!to_field || is_none_constant(to_field)) return true;
        return names_target_primary_key(declaration, to_field);
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

}  // namespace

py::object is_queryset(py::handle node) {
    if (cannot_be_queryset(node)) return py::bool_(false);
    InferenceBudget budget;
    return py::bool_(passes(qm::peer::helpers::is_queryset(), inferred_value(node)));
}

py::object is_queryset_length(py::handle node) {
    py::object argument = length_argument(node);
    if (!argument) return py::none();
    return is_queryset(argument);
}

py::object is_queryset_count(py::handle node) {
    py::object receiver = count_receiver(node);
    if (!receiver) return py::none();
    return is_queryset(receiver);
}

py::object is_indirect_fk_lookup(py::handle node) {
    if (!is_kind(node, QM_NODE_CLASS("Attribute"))) return py::none();
    py::object pk_attribute = field_or_none(node, QM_NAME("attrname"));
    if (!text_equals(pk_attribute, "pk") && !text_equals(pk_attribute, "id")) return py::none();
    // Only `<object>.<field>.pk`: a related field held in a plain name has no `_id` twin to use.
    py::object middle = field_or_none(node, QM_NAME("expr"));
    if (!is_kind(middle, QM_NODE_CLASS("Attribute"))) return py::none();

    InferenceBudget budget;
    py::object field = inferred_value(middle);
    if (field.is_none() || !is_astroid_instance(field) || !truthy(field)) return py::none();
    KeyKind kind = key_kind(instance_class(field));
    if (kind == KeyKind::none) return py::bool_(false);

    py::object owner = inferred_value(field_or_none(middle, QM_NAME("expr")));
    if (owner.is_none() || !truthy(owner)) return py::bool_(false);
    // A model class (Book.author.id) reads the field descriptor, not a related object.
    if (!is_astroid_instance(owner)) return py::bool_(false);
    py::object owner_class = instance_class(owner);
    if (!passes(qm::peer::helpers::is_model(), owner_class)) return py::bool_(false);
    return py::bool_(has_plain_key_column(owner_class, field_or_none(middle, QM_NAME("attrname")), kind));
}

py::object is_compare_exists(py::handle ops) { return compare_shape(ops, ">", 0, ">=", 1); }

py::object is_compare_not_exists(py::handle ops) { return compare_shape(ops, "==", 0, "<", 1); }

// A comparison of a size against 0 or 1 that only asks whether there is anything: its left side one
// that `counts` accepts (a count() or a len() of a QuerySet).
py::object compares_size_for_existence(py::handle node, py::object (*counts)(py::handle)) {
    if (!is_kind(node, QM_NODE_CLASS("Compare"))) return py::none();
    py::object ops = field_or_none(node, QM_NAME("ops"));
    // Rule the operator out before inferring anything: only four operators can match.
    if (!looks_like_exists_operator(ops)) return py::none();
    if (!found(counts(field_or_none(node, QM_NAME("left"))))) return py::none();
    py::object exists = is_compare_exists(ops);
    if (found(exists)) return exists;
    return is_compare_not_exists(ops);
}

py::object is_inefficient_queryset_exists(py::handle node) { return compares_size_for_existence(node, is_queryset_count); }

py::object is_queryset_length_exists(py::handle node) { return compares_size_for_existence(node, is_queryset_length); }

void init_detectors(py::module_ &m) {
    m.def("is_queryset", [](py::object node) { return is_queryset(node); }, py::arg("node"),
          "True when the single value inferred for `node` is a QuerySet.");
    m.def("is_queryset_count", [](py::object node) { return is_queryset_count(node); }, py::arg("node"),
          "`<QuerySet>.count()` without positional arguments.");
    m.def("is_queryset_length", [](py::object node) { return is_queryset_length(node); }, py::arg("node"),
          "`len(<QuerySet>)`.");
    m.def("is_indirect_fk_lookup", [](py::object node) { return is_indirect_fk_lookup(node); }, py::arg("node"),
          "`<model instance>.<foreign key>.pk` or `.id`, where `<foreign key>_id` reads the same value.");
    m.def("is_compare_exists", [](py::object ops) { return is_compare_exists(ops); }, py::arg("ops"),
          "One operator: `> 0` or `>= 1`.");
    m.def("is_compare_not_exists", [](py::object ops) { return is_compare_not_exists(ops); }, py::arg("ops"),
          "One operator: `== 0` or `< 1`.");
    m.def("is_inefficient_queryset_exists", [](py::object node) { return is_inefficient_queryset_exists(node); },
          py::arg("node"), "`<QuerySet>.count()` compared with 0 or 1 to test for rows.");
    m.def("is_queryset_length_exists", [](py::object node) { return is_queryset_length_exists(node); },
          py::arg("node"), "`len(<QuerySet>)` compared with 0 or 1 to test for rows.");
}

}  // namespace retrieval
