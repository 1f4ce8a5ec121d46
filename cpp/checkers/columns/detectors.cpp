// Field rule detectors: one node of a model field declaration in, a value whose truth says whether
// the rule applies out. The public functions never raise on an unexpected node: they answer None.
#include "detectors.hpp"

#include "columns.hpp"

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
    py::object binding = QM_PACKAGE_ATTR("helpers", "is_node_abstract_model")(model);
    if (!truthy(binding)) return false;
    if (!qm::is_instance(binding, QM_IMPORT("astroid.nodes", "AssignName"))) return true;
    py::object value = QM_PACKAGE_ATTR("helpers", "astroid_node_to_value")(binding);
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

}  // namespace

py::object null_stringfield(FieldCall &call) {
    if (!call.is_model_field()) return py_false();
    py::object frame = qm::attr(call.node(), QM_NAME("frame"))();
    if (truthy(QM_PACKAGE_ATTR("helpers", "is_model")(frame))) {
        py::object exempt = qm::attr_or(frame, QM_NAME("generic_foreign_key_field_names"), py::none());
        // The object-id field a generic foreign key of the same model names is exempt.
        if (!exempt.is_none() && contains(exempt, call.member_name())) return py_false();
    }
    py::object name = call.class_name();
    if (!truthy(call.inferred())) return py::none();
    if (!in_helper_set(name, QM_PACKAGE_ATTR("helpers", "DJANGO_STRING_FIELDS"))) return py::none();
    return get_item(call.options(), "null");
}

py::object missing_blank_true(FieldCall &call) {
    if (!call.is_model_field()) return py_false();
    if (!truthy(call.inferred())) return py::none();
    py::object name = call.class_name();
    if (in_helper_set(name, QM_PACKAGE_ATTR("helpers", "DJANGO_STRING_FIELDS"))) return py::none();
    if (in_helper_set(name, QM_PACKAGE_ATTR("helpers", "DJANGO_BOOLEAN_FIELDS"))) return py::none();
    const py::object &kwargs = call.explicit_kwargs();
    py::object null = get_item(kwargs, "null");
    if (!truthy(null)) return null;
    if (truthy(get_item(kwargs, "blank"))) return py_false();
    // Only a missing default counts: default=0, False or "" are defaults all the same.
    return py::bool_(get_item(kwargs, "default").is_none());
}

py::object fk_missing_related_name(FieldCall &call) {
    if (!truthy(call.inferred())) return py::none();
    if (!qm::text_equals(call.class_name(), "ForeignKey")) return py::none();
    py::object model = qm::attr(call.node(), QM_NAME("frame"))();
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
    py::object value = QM_PACKAGE_ATTR("helpers", "astroid_node_to_value")(qm::attr(keyword, QM_NAME("value")));
    return {compare_equal(value, py::object(defaults[arg])), value};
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
    qm::def(m, "is_nullboolean", &call_detector<nullboolean>, py::arg("node"), "C2008: a NullBooleanField.");
    qm::def(m, "is_non_unique_fk", &call_detector<non_unique_fk>, py::arg("node"),
            "C2011: a primary key declared with unique=False.");
}

}  // namespace columns
