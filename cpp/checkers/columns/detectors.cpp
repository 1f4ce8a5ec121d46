// Field rule detectors: one node of a model field declaration in, a value whose truth says whether
// the rule applies out. The public functions never raise on an unexpected node: they answer None.
#include "detectors.hpp"

#include "columns.hpp"

#include <limits>

namespace columns {
namespace {

py::object py_false() { return py::bool_(false); }
py::object py_true() { return py::bool_(true); }

bool in_helper_set(py::handle name, py::handle names) {
    return !name.is_none() && PyUnicode_Check(name.ptr()) && contains(names, name);
}

// The value given to `abstract` in a model's inner Meta decides: bound to a false value the model
// is concrete; bound to something that does not reduce to a value it counts as abstract.
bool is_abstract_model(py::handle model) {
    py::object binding = qm::peer::helpers::is_node_abstract_model()(model);
    if (!truthy(binding)) return false;
    if (!qm::is_instance(binding, QM_IMPORT("astroid.nodes", "AssignName"))) return true;
    py::object value = qm::peer::helpers::astroid_node_to_value()(binding);
    if (qm::is_instance(value, QM_IMPORT("astroid.nodes", "NodeNG"))) return true;
    return truthy(value);
}

// int(value) as Python does it; None when the value is no number.
py::object as_integer(py::handle value) {
    PyObject *r = PyNumber_Long(value.ptr());
    if (r) return py::reinterpret_steal<py::object>(r);
    if (PyErr_ExceptionMatches(PyExc_Exception)) {
        PyErr_Clear();
        return py::none();
    }
    throw py::error_already_set();
}

// A public detector over a call node: a fresh FieldCall, ordinary errors answered with None.
template <py::object (*Detector)(FieldCall &)>
py::object call_detector(py::object node) {
    return or_else([&] {
        FieldCall call(node);
        return Detector(call);
    });
}

py::object huge_char_field_default_limit(FieldCall &call) {
    return huge_char_field(call, py::int_(MAX_CHARFIELD_LENGTH));
}

// What C2006's fix replaces: a CharField whose max_length is a number, of any size. The record was
// judged against the run's max-charfield-length, which the fixers are not given (the host's config=
// reaches the project run only); a line the host asks C2006 of holds a field above it.
py::object char_field_of_any_length(FieldCall &call) {
    return huge_char_field(call, py::float_(-std::numeric_limits<double>::infinity()));
}

// ---- what field constructors do with their **kwargs ---------------------------------------------

py::object handled_value(py::handle node) { return qm::peer::helpers::astroid_node_to_value()(node); }

bool is_node_kind(py::handle value, py::handle kind) { return qm::is_instance(value, kind); }

// The text of a literal key, or null.
py::object literal_key(py::handle node) {
    if (!is_node_kind(node, QM_NODE_CLASS("Const"))) return py::object();
    py::object value = qm::attr(node, QM_NAME("value"));
    return PyUnicode_Check(value.ptr()) ? value : py::object();
}

bool is_name_of(py::handle node, py::handle name) {
    return is_node_kind(node, QM_NODE_CLASS("Name")) && equals(qm::attr(node, QM_NAME("name")), name);
}

// Collects the handlings of one constructor's `**<kwargs>` mapping.
class KwargsScan {
  public:
    KwargsScan(py::dict handled, bool &every) : handled_(std::move(handled)), every_(every) {}

    void function(py::handle init) {
        py::object args = qm::attr_or(init, QM_NAME("args"), py::none());
        if (!is_node_kind(args, QM_NODE_CLASS("Arguments"))) return;
        py::object kwargs = qm::attr(args, QM_NAME("kwarg"));
        if (kwargs.is_none()) return;
        py::tuple kinds = py::make_tuple(QM_IMPORT("astroid.nodes", "Call"), QM_IMPORT("astroid.nodes", "Subscript"),
                                         QM_IMPORT("astroid.nodes", "Compare"));
        for (py::handle node : qm::attr(init, QM_NAME("nodes_of_class"))(kinds)) {
            if (is_node_kind(node, QM_NODE_CLASS("Call"))) call(node, kwargs);
            else if (is_node_kind(node, QM_NODE_CLASS("Subscript"))) subscript(node, kwargs);
            else membership(node, kwargs);
        }
    }

  private:
    void add(py::handle key, py::object value) {
        if (!key) {
            every_ = true;
            return;
        }
        py::object values = handled_.contains(key) ? py::object(handled_[key]) : py::object(py::list());
        values.attr("append")(value);
        handled_[key] = values;
    }

    // kwargs.setdefault(key, value), .get(key[, value]), .pop(key[, value]), .update(...)
    void call(py::handle node, py::handle kwargs) {
        py::object func = qm::attr(node, QM_NAME("func"));
        if (!is_node_kind(func, QM_NODE_CLASS("Attribute")) || !is_name_of(qm::attr(func, QM_NAME("expr")), kwargs)) return;
        py::object method = qm::attr(func, QM_NAME("attrname"));
        py::list args = qm::attr(node, QM_NAME("args"));
        bool setdefault = qm::text_equals(method, "setdefault"), get = qm::text_equals(method, "get");
        if (setdefault || get || qm::text_equals(method, "pop")) {
            if (args.empty()) return;
            py::object key = literal_key(args[0]);
            // Without a value: setdefault puts None and get reads None; pop of an absent key fails.
            py::object value = args.size() > 1 ? handled_value(args[1])
                               : (setdefault || get) ? py::object(py::none())
                                                     : py::reinterpret_borrow<py::object>(node);
            add(key, value);
        } else if (qm::text_equals(method, "update")) {
            py::object keywords = qm::attr(node, QM_NAME("keywords"));
            if (!keywords.is_none())
                for (py::handle keyword : keywords) {
                    py::object arg = qm::attr(keyword, QM_NAME("arg"));
                    add(arg.is_none() ? py::object() : arg, handled_value(qm::attr(keyword, QM_NAME("value"))));
                }
            for (py::handle arg : args) {
                if (!is_node_kind(arg, QM_NODE_CLASS("Dict"))) {
                    every_ = true;
                    continue;
                }
                for (py::handle item : qm::attr(arg, QM_NAME("items")))
                    add(literal_key(item[py::int_(0)]), handled_value(item[py::int_(1)]));
            }
        }
    }

    // kwargs[key] = value; any other use of kwargs[key] (del, augmented assignment, a read)
    void subscript(py::handle node, py::handle kwargs) {
        if (!is_name_of(qm::attr(node, QM_NAME("value")), kwargs)) return;
        py::object key = literal_key(qm::attr(node, QM_NAME("slice")));
        py::object parent = qm::attr(node, QM_NAME("parent"));
        bool assigned = is_node_kind(parent, QM_NODE_CLASS("Assign")) && py::list(qm::attr(parent, QM_NAME("targets"))).contains(node);
        add(key, assigned ? handled_value(qm::attr(parent, QM_NAME("value"))) : py::reinterpret_borrow<py::object>(node));
    }

    // key in kwargs, key not in kwargs
    void membership(py::handle node, py::handle kwargs) {
        py::object left = qm::attr(node, QM_NAME("left"));
        for (py::handle pair : qm::attr(node, QM_NAME("ops"))) {
            py::object op = pair[py::int_(0)];
            if ((qm::text_equals(op, "in") || qm::text_equals(op, "not in")) && is_name_of(pair[py::int_(1)], kwargs))
                add(literal_key(left), py::reinterpret_borrow<py::object>(node));
            left = pair[py::int_(1)];
        }
    }

    py::dict handled_;
    bool &every_;
};

}  // namespace

void FieldCall::scan_handled_kwargs() {
    py::dict handled;
    bool every = false;
    const py::object &value = inferred();
    if (truthy(value) && qm::has_attr(value, QM_NAME("mro"))) {
        KwargsScan scan(handled, every);
        py::str init_name("__init__");
        for (py::handle cls : qm::class_mro(value)) {
            if (!contains(cls, init_name)) continue;
            py::object init = cls[init_name];
            if (is_node_kind(init, QM_NODE_CLASS("FunctionDef"))) scan.function(init);
        }
    }
    every_kwarg_ = every;
    handled_ = handled;
}

namespace {

constexpr const char *BASE_FIELD = "base_field";

// Whether the constructor of the call's field class (the first along its hierarchy) takes a
// `base_field` parameter: as its first positional one when `positional`, else under any kind.
bool takes_base_field(FieldCall &call, bool positional) {
    const py::object &value = call.inferred();
    if (!truthy(value) || !qm::has_attr(value, QM_NAME("mro"))) return false;
    py::str init_name("__init__");
    for (py::handle cls : qm::class_mro(value)) {
        if (!contains(cls, init_name)) continue;
        py::object init = cls[init_name];
        if (!is_node_kind(init, QM_NODE_CLASS("FunctionDef"))) return false;
        py::object arguments = qm::attr(init, QM_NAME("args"));
        py::list names = qm::attr(arguments, QM_NAME("args"));  // self first
        if (positional) return names.size() > 1 && qm::text_equals(qm::attr(names[1], QM_NAME("name")), BASE_FIELD);
        for (const char *kind : {"args", "kwonlyargs"})
            for (py::handle name : qm::attr(arguments, py::str(kind)))
                if (qm::text_equals(qm::attr(name, QM_NAME("name")), BASE_FIELD)) return true;
        return false;
    }
    return false;
}

}  // namespace

// The field call this one is the base field of: the call of a model field whose constructor takes it
// as its `base_field` (ArrayField's), as the first positional argument or by that keyword; else null.
py::object FieldCall::find_outer_field() {
    py::object parent = qm::attr(node_, QM_NAME("parent"));
    bool positional = !is_node_kind(parent, QM_NODE_CLASS("Keyword"));
    if (!positional) {
        if (!qm::text_equals(qm::attr(parent, QM_NAME("arg")), BASE_FIELD)) return py::object();
        parent = qm::attr(parent, QM_NAME("parent"));
    }
    if (!is_node_kind(parent, QM_NODE_CLASS("Call"))) return py::object();
    if (positional) {
        py::list args = qm::attr(parent, QM_NAME("args"));
        if (args.empty() || args[0].ptr() != node_.ptr()) return py::object();
    }
    FieldCall outer(parent);
    if (!outer.is_model_field() || !takes_base_field(outer, positional)) return py::object();
    return parent;
}

py::object FieldCall::name_as_declared() {
    const py::object &outer = outer_field();
    if (!outer) return member_name();
    py::object outer_name = FieldCall(outer).field_name();
    if (outer_name.is_none()) return outer_name;
    return py::str(outer_name) + py::str(".base_field");
}

// Whether the field class's constructors leave a keyword's default as their signatures give it: no
// handling of their own puts or reads it with a value other than `value`.
bool kwargs_keep_default(FieldCall &call, py::handle arg, py::handle value) {
    if (call.handles_every_kwarg()) return false;
    py::dict handled = call.handled_kwargs();
    if (!handled.contains(arg)) return true;
    for (py::handle put : handled[arg])
        if (!equals(put, value)) return false;
    return true;
}

py::object null_stringfield(FieldCall &call) {
    if (!call.is_model_field()) return py_false();
    py::object frame = qm::attr(call.node(), QM_NAME("frame"))();
    if (truthy(qm::peer::helpers::is_model()(frame))) {
        py::object exempt = qm::attr_or(frame, QM_NAME("generic_foreign_key_field_names"), py::none());
        // The object-id field a generic foreign key of the same model names is exempt.
        if (!exempt.is_none() && contains(exempt, call.member_name())) return py_false();
    }
    py::object name = call.class_name();
    if (!truthy(call.inferred())) return py::none();
    if (!in_helper_set(name, qm::peer::helpers::DJANGO_STRING_FIELDS())) return py::none();
    const py::object &options = call.options();
    // A unique field that may be left blank needs NULL: several empty texts would break the unique
    // constraint, several NULLs do not.
    if (truthy(get_item(options, "unique")) && truthy(get_item(options, "blank"))) return py_false();
    return get_item(options, "null");
}

namespace {

// A date or time field (DateField, DateTimeField, TimeField and their subclasses): with auto_now or
// auto_now_add its constructor makes it editable=False and blank=True.
bool is_date_or_time_field(FieldCall &call) {
    const py::object &value = call.inferred();
    if (!truthy(value) || !qm::has_attr(value, QM_NAME("mro"))) return false;
    for (py::handle cls : qm::class_mro(value)) {
        py::object qname = qm::attr(cls, QM_NAME("qname"))();
        if (qm::text_equals(qname, "django.db.models.fields.DateField") ||
            qm::text_equals(qname, "django.db.models.fields.TimeField"))
            return true;
    }
    return false;
}

// What a field class's constructors make of `editable` for every instance of the class.
enum class ClassEditable {
    UNSAID,          // nothing: the keyword's own default (True) applies
    OFF_BY_DEFAULT,  // kwargs.setdefault("editable", False): off unless the declaration says otherwise
    ALWAYS_OFF,      // kwargs["editable"] = False: off whatever the declaration says
};

// One statement of a constructor's body, for `editable` in its `**<kwargs>` mapping. A statement that
// sets it to anything but False ends the search as saying nothing.
bool sets_editable(py::handle statement, py::handle kwargs, ClassEditable &found) {
    py::object value;
    ClassEditable kind;
    if (is_node_kind(statement, QM_NODE_CLASS("Expr"))) {
        py::object call = qm::attr(statement, QM_NAME("value"));
        if (!is_node_kind(call, QM_NODE_CLASS("Call"))) return false;
        py::object func = qm::attr(call, QM_NAME("func"));
        py::list args = qm::attr(call, QM_NAME("args"));
        if (!is_node_kind(func, QM_NODE_CLASS("Attribute")) || !qm::text_equals(qm::attr(func, QM_NAME("attrname")), "setdefault") ||
            !is_name_of(qm::attr(func, QM_NAME("expr")), kwargs) || args.size() != 2)
            return false;
        py::object key = literal_key(args[0]);
        if (!key || !qm::text_equals(key, "editable")) return false;
        value = args[1];
        kind = ClassEditable::OFF_BY_DEFAULT;
    } else if (is_node_kind(statement, QM_NODE_CLASS("Assign"))) {
        py::list targets = qm::attr(statement, QM_NAME("targets"));
        if (targets.size() != 1 || !is_node_kind(targets[0], QM_NODE_CLASS("Subscript")) ||
            !is_name_of(qm::attr(targets[0], QM_NAME("value")), kwargs))
            return false;
        py::object key = literal_key(qm::attr(targets[0], QM_NAME("slice")));
        if (!key || !qm::text_equals(key, "editable")) return false;
        value = qm::attr(statement, QM_NAME("value"));
        kind = ClassEditable::ALWAYS_OFF;
    } else {
        return false;
    }
    bool off = is_node_kind(value, QM_NODE_CLASS("Const")) && qm::attr(value, QM_NAME("value")).ptr() == Py_False;
    found = off ? kind : ClassEditable::UNSAID;
    return true;
}

// The field class's own `editable`: set by a statement of a constructor's body itself, not under a
// condition (DateField's, under auto_now, is no class default), by the first constructor along the
// class hierarchy that sets it (BinaryField's default, GenericRelation's forced value).
ClassEditable class_editable(FieldCall &call) {
    const py::object &value = call.inferred();
    if (!truthy(value) || !qm::has_attr(value, QM_NAME("mro"))) return ClassEditable::UNSAID;
    py::str init_name("__init__");
    for (py::handle cls : qm::class_mro(value)) {
        if (!contains(cls, init_name)) continue;
        py::object init = cls[init_name];
        if (!is_node_kind(init, QM_NODE_CLASS("FunctionDef"))) continue;
        py::object kwargs = qm::attr(qm::attr(init, QM_NAME("args")), QM_NAME("kwarg"));
        if (kwargs.is_none()) continue;
        ClassEditable found = ClassEditable::UNSAID;
        for (py::handle statement : qm::attr(init, QM_NAME("body")))
            if (sets_editable(statement, kwargs, found)) return found;
    }
    return ClassEditable::UNSAID;
}

// A field no model form shows and full_clean() skips: editable=False, given, implied by auto_now /
// auto_now_add, or the field class's own (BinaryField). Whether it may be left blank matters to
// nothing then.
bool is_not_editable(FieldCall &call) {
    const py::object &kwargs = call.explicit_kwargs();
    bool automatic = truthy(get_item(kwargs, "auto_now")) || truthy(get_item(kwargs, "auto_now_add"));
    if (automatic && is_date_or_time_field(call)) return true;
    ClassEditable own = class_editable(call);
    if (own == ClassEditable::ALWAYS_OFF) return true;
    if (contains(kwargs, py::str("editable"))) return !truthy(get_item(kwargs, "editable"));
    return own == ClassEditable::OFF_BY_DEFAULT;
}

}  // namespace

py::object missing_blank_true(FieldCall &call) {
    if (!call.is_model_field()) return py_false();
    if (!truthy(call.inferred())) return py::none();
    py::object name = call.class_name();
    if (in_helper_set(name, qm::peer::helpers::DJANGO_STRING_FIELDS())) return py::none();
    if (in_helper_set(name, qm::peer::helpers::DJANGO_BOOLEAN_FIELDS())) return py::none();
    const py::object &kwargs = call.explicit_kwargs();
    py::object null = get_item(kwargs, "null");
    if (!truthy(null)) return null;
    if (is_not_editable(call)) return py_false();
    if (truthy(get_item(kwargs, "blank"))) return py_false();
    // Only a missing default counts: default=0, False or "" are defaults all the same.
    return py::bool_(get_item(kwargs, "default").is_none());
}

namespace {

// Whether some base along the class's ancestry does not infer to a class (a base from a package
// that is not installed): the class may then be a model for all that can be told.
bool has_unknown_ancestry(py::handle cls, int depth) {
    if (depth > 32) return true;
    for (py::handle base : qm::attr(cls, QM_NAME("bases"))) {
        py::object value = or_else([&] { return qm::safe_infer(base); });
        if (value.is_none() || !is_node_kind(value, QM_NODE_CLASS("ClassDef"))) return true;
        if (has_unknown_ancestry(value, depth + 1)) return true;
    }
    return false;
}

// The model class whose body declares a field with `call` (`name = models.ForeignKey(...)` directly
// in the class body of a model, or of a class whose ancestry cannot be told), or null. A call that
// merely infers to a field (getattr(self, "event") in a method, a field built in a function, a class
// attribute of a plain mixin) declares nothing.
py::object declaring_model(py::handle call) {
    py::object statement = qm::attr(call, QM_NAME("parent"));
    if (!is_node_kind(statement, QM_NODE_CLASS("Assign")) && !is_node_kind(statement, QM_NODE_CLASS("AnnAssign")))
        return py::object();
    if (qm::attr(statement, QM_NAME("value")).ptr() != call.ptr()) return py::object();
    py::object owner = qm::attr(statement, QM_NAME("parent"));
    if (!is_node_kind(owner, QM_NODE_CLASS("ClassDef"))) return py::object();
    if (!truthy(qm::peer::helpers::is_model()(owner)) && !has_unknown_ancestry(owner, 0)) return py::object();
    return owner;
}

}  // namespace

py::object fk_missing_related_name(FieldCall &call) {
    if (!truthy(call.inferred())) return py::none();
    if (!qm::text_equals(call.class_name(), "ForeignKey")) return py::none();
    py::object model = declaring_model(call.node());
    if (!model) return py::none();
    if (truthy(get_item(call.explicit_kwargs(), "related_name"))) return py_false();
    return py::bool_(!is_abstract_model(model));
}

py::object huge_char_field(FieldCall &call, py::handle limit) {
    if (!call.is_model_field()) return py_false();
    if (!truthy(call.inferred()) || !qm::text_equals(call.class_name(), "CharField")) return py::none();
    py::object max_length = get_item(call.options(), "max_length");
    py::object length = truthy(max_length) ? as_integer(max_length) : py::int_(0);
    // A max_length that is no number (a text, an enum member, an expression) is not huge.
    if (length.is_none()) return py_false();
    PyObject *huge = PyObject_RichCompare(length.ptr(), limit.ptr(), Py_GT);
    if (!huge) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(huge);
}

py::object judged_max_length(FieldCall &call) {
    const py::object &explicit_values = call.explicit_kwargs();
    if (contains(explicit_values, py::str("max_length"))) return get_item(explicit_values, "max_length");
    return get_item(call.options(), "max_length");
}

py::object nullboolean(FieldCall &call) {
    if (!call.is_model_field()) return py_false();
    const py::object &inferred = call.inferred();
    if (!truthy(inferred)) return inferred;
    return py::bool_(qm::text_equals(call.class_name(), "NullBooleanField"));
}

py::object non_unique_fk(FieldCall &call) {
    py::object primary_key = get_item(call.options(), "primary_key");
    if (!truthy(primary_key)) return primary_key;
    const py::object &explicit_values = call.explicit_kwargs();
    py::object unique = contains(explicit_values, py::str("unique")) ? get_item(explicit_values, "unique") : py_true();
    // Only the constant False itself: unique=0 does not count.
    return py::bool_(unique.ptr() == Py_False);
}

py::object fragile_unique_for(py::handle keyword) {
    py::object arg = qm::attr_or(keyword, QM_NAME("arg"), py::none());
    if (qm::text_equals(arg, "unique_for_date") || qm::text_equals(arg, "unique_for_month") || qm::text_equals(arg, "unique_for_year"))
        return py_true();
    return py::none();
}

KeywordRedundancy redundant_kwarg(py::handle keyword, FieldCall &parent) {
    if (!parent.is_model_field()) return {py::none(), py::none()};
    const py::object &defaults = parent.default_kwargs();
    py::object arg = qm::attr(keyword, QM_NAME("arg"));
    if (arg.is_none() || !contains(defaults, arg)) return {py::none(), py::none()};
    py::object value = qm::peer::helpers::astroid_node_to_value()(qm::attr(keyword, QM_NAME("value")));
    py::object result = compare_equal(value, py::object(defaults[arg]));
    // A constructor that puts its own value for the keyword into **kwargs (ForeignKey's db_index=True)
    // makes another value no repetition of the default, whatever its signature says.
    if (truthy(result) && !kwargs_keep_default(parent, arg, value)) result = py::bool_(false);
    if (truthy(result) && is_blank_to_change(parent, arg)) result = py::bool_(false);
    return {result, value};
}

bool is_blank_to_change(FieldCall &call, py::handle arg) {
    return qm::text_equals(arg, "blank") && truthy(missing_blank_true(call));
}

void init_detectors(py::module_ &m) {
    qm::def(m, "is_null_stringfield", &call_detector<null_stringfield>, py::arg("node"),
            "C2000: a string field that allows NULL (the object-id field of a generic foreign key excepted).");
    qm::def(
        m, "is_redundant_kwargs",
        [](py::object node) {
            return or_else([&] {
                FieldCall parent(qm::attr(node, QM_NAME("parent")));
                return redundant_kwarg(node, parent).result;
            });
        },
        py::arg("node"), "C2002: a keyword argument of a field call whose value equals the field class's own default.");
    qm::def(
        m, "has_redundant_kwargs",
        [](py::object node) {
            return or_else(
                [&]() -> py::object {
                    py::object keywords = qm::attr(node, QM_NAME("keywords"));
                    if (!truthy(keywords)) return py::bool_(false);
                    FieldCall call(node);
                    for (py::handle keyword : keywords)
                        if (truthy(redundant_kwarg(keyword, call).result)) return py::bool_(true);
                    return py::bool_(false);
                },
                py::bool_(false));
        },
        py::arg("node"), "C2002, for a call: some keyword argument repeats its field class default.");
    qm::def(m, "is_missing_blank_true", &call_detector<missing_blank_true>, py::arg("node"),
            "C2003: a field other than a string or boolean field that allows NULL, not blank, without a default.");
    qm::def(
        m, "is_fragile_unique_for",
        [](py::object keyword_node) { return or_else([&] { return fragile_unique_for(keyword_node); }); },
        py::arg("keyword_node"), "C2004: a unique_for_date, unique_for_month or unique_for_year keyword.");
    qm::def(m, "is_fk_mising_related_name", &call_detector<fk_missing_related_name>, py::arg("node"),
            "C2005: a ForeignKey without related_name outside abstract models.");
    qm::def(m, "is_huge_char_field", &call_detector<huge_char_field_default_limit>, py::arg("node"),
            "C2006: a CharField whose max_length is above MAX_CHARFIELD_LENGTH.");
    qm::def(m, "is_char_field_with_length", &call_detector<char_field_of_any_length>, py::arg("node"),
            "C2006's fix: a CharField whose max_length is a number, whatever the max-charfield-length its record "
            "was judged by.");
    qm::def(m, "is_nullboolean", &call_detector<nullboolean>, py::arg("node"), "C2008: a NullBooleanField.");
    qm::def(m, "is_non_unique_fk", &call_detector<non_unique_fk>, py::arg("node"),
            "C2011: a primary key declared with unique=False.");
}

}  // namespace columns
