// Field rule fixes: each takes a field declaration's call node, edits its keyword arguments (and,
// for two rules, the field class it calls) in place, and returns the same node.
#include "columns.hpp"
#include "detectors.hpp"

namespace columns {
namespace {
using namespace pybind11::literals;

// The result can be None as well as a list, so readers test for that, while code that adds a
// keyword goes through ensure_keywords.
py::object keywords_of(py::handle call) { return qm::attr(call, QM_NAME("keywords")); }

// The call's keyword list, replaced by a new empty list first when the call has none.
py::list ensure_keywords(py::handle call) {
    py::object keywords = keywords_of(call);
    if (keywords.is_none()) {
        keywords = py::list();
        // The new list is stored on the node itself, so a keyword added to the returned list
        // becomes part of the call.
        py::setattr(call, QM_NAME("keywords"), keywords);
    }
    return keywords.cast<py::list>();
}

bool named(py::handle keyword, const char *name) { return qm::text_equals(qm::attr(keyword, QM_NAME("arg")), name); }

// Absence is reported as Python's None, not as a null object, so callers test the result with
// is_none(). Keywords that are None count as no match.
py::object first_named(py::handle keywords, const char *name) {
    if (keywords.is_none()) return py::none();
    for (py::handle keyword : keywords)
        if (named(keyword, name)) return py::reinterpret_borrow<py::object>(keyword);
    return py::none();
}

py::object constant(py::object value) { return qm::peer::helpers::const_factory()(value); }

// The old value node is replaced, not altered. The tree is linked both ways, so the new constant
// needs the keyword as its parent as well as being the keyword's value.
void set_value(py::handle keyword, py::object value) {
    py::object node = constant(std::move(value));
    py::setattr(node, QM_NAME("parent"), keyword);
    py::setattr(keyword, QM_NAME("value"), node);
}

// There is no check for an existing keyword of that name, and Python rejects a repeated one, so
// the caller must have ruled it out first, as set_or_add does.
void add_keyword(py::handle call, const char *name, py::object value) {
    py::object keyword = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.nodes", "Keyword"))(
        "arg"_a = name, "parent"_a = call);
    set_value(keyword, std::move(value));
    qm::peer::helpers::add_to_keywords()("keywords"_a = ensure_keywords(call), "keyword"_a = keyword);
}

// The first keyword called `name` gets the value; without one, a new keyword is added.
void set_or_add(py::handle call, const char *name, py::object value) {
    py::object keyword = first_named(ensure_keywords(call), name);
    if (keyword.is_none())
        add_keyword(call, name, std::move(value));
    else
        set_value(keyword, std::move(value));
}

py::object to_value(py::handle node) { return qm::peer::helpers::astroid_node_to_value()(node); }

// Whether converted choices offer the empty value: some (value, label) entry whose value is "".
// Choices that are no collection of pairs are not understood: the fix then leaves the call alone.
bool offers_empty_choice(py::handle choices) {
    // The C call lets a TypeError (choices that cannot be iterated, such as a number) mean "no
    // empty entry", while other exceptions still propagate.
    PyObject *entries = PyObject_GetIter(choices.ptr());
    if (!entries) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    py::iterator iterator = py::reinterpret_steal<py::iterator>(entries);
    for (py::handle entry : iterator) {
        // Text has to be refused before the length test: "ab" would otherwise list as two items
        // and pass for a pair.
        if (PyUnicode_Check(entry.ptr()) || PyBytes_Check(entry.ptr())) return false;
        py::object items = or_else([&]() -> py::object { return py::list(py::reinterpret_borrow<py::object>(entry)); });
        // Only an entry's first item is compared with "", so a group such as ("Audio", [...])
        // passes the size test but its nested pairs are not searched. With [("a", "A"), ("", "-")]
        // the second entry gives true.
        if (items.is_none() || py::len(items) != 2) return false;
        if (equals(items.cast<py::list>()[0], py::str(""))) return true;
    }
    return false;
}

bool is_django_module(py::handle modname) {
    if (!PyUnicode_Check(modname.ptr())) return false;
    std::string name = modname.cast<std::string>();
    // The dot in the prefix matters: "django.db.models" matches, "django_extra.fields" does not.
    return name == "django" || name.rfind("django.", 0) == 0;
}

bool module_provides(py::handle import_from, const char *name) {
    return truthy(or_else(
        [&]() -> py::object {
            py::object module = import_from.attr("do_import_module")(qm::attr(import_from, QM_NAME("modname")));
            // The result is discarded: the lookup matters only because it raises when the module
            // lacks the name, which or_else turns into false, as it does a failed import.
            module.attr("getattr")(name);
            return py::bool_(true);
        },
        py::bool_(false)));
}

// The import lies outside the call that the fixers return, so its change is noted in a list on the
// module root, once per node. When the root carries no such list, nothing is recorded.
void record_changed_node(py::handle node) {
    py::object changed = qm::attr_or(node.attr("root")(), QM_NAME("replace_other_nodes"), py::none());
    if (py::isinstance<py::list>(changed) && !contains(changed, node)) changed.attr("append")(node);
}

// Renaming a bare-name callee must leave a name the module defines. When the new name is unbound
// and the old one comes from a Django import that also offers the new one, that import is
// extended; otherwise the rename cannot be made. Attribute callees (models.CharField) and other
// shapes are left to helpers.set_function_name.
bool prepare_rename(py::handle call, const char *new_name) {
    py::object func = qm::attr(call, QM_NAME("func"));
    if (!qm::is_instance(func, QM_IMPORT("astroid.nodes", "Name"))) return true;
    // In astroid, lookup returns the scope and the statements that bind the name, so a non-empty
    // second item means the new name is already usable.
    if (py::len(py::tuple(func.attr("lookup")(new_name))[1]) > 0) return true;
    py::tuple old_bindings = func.attr("lookup")(qm::attr(func, QM_NAME("name")));
    for (py::handle binding : py::tuple(old_bindings[1])) {
        if (!qm::is_instance(binding, QM_IMPORT("astroid.nodes", "ImportFrom"))) continue;
        // A non-zero level marks a relative import, whose module name is not an absolute path and
        // so cannot be tested for Django.
        if (truthy(qm::attr_or(binding, QM_NAME("level"), py::none()))) continue;
        if (!is_django_module(qm::attr(binding, QM_NAME("modname")))) continue;
        if (!module_provides(binding, new_name)) continue;
        py::list names = qm::attr(binding, QM_NAME("names"));
        // Import names are (name, alias) pairs, and None stands for no alias.
        py::tuple entry = py::make_tuple(new_name, py::none());
        // Extending this list does not bind the name for lookup, so a second field renamed in the
        // same module arrives here again; the test keeps TextField from being imported twice.
        if (!contains(names, entry)) names.append(entry);
        record_changed_node(binding);
        return true;
    }
    return false;
}

// The loop only collects keywords and may give up, so edits start after it and a refused call
// stays wholly unchanged. CharField(max_length=5, null=True) ends with max_length=5, default=""
// and blank=True.
py::object transform_null_to_default_str(py::object node) {
    // These start as null objects, which test false below until a keyword is found.
    py::object null, blank, fallback;
    py::object keywords = keywords_of(node);
    if (!keywords.is_none()) {
        for (py::handle keyword : keywords) {
            if (named(keyword, "null")) {
                null = py::reinterpret_borrow<py::object>(keyword);
            } else if (named(keyword, "blank")) {
                blank = py::reinterpret_borrow<py::object>(keyword);
            } else if (named(keyword, "default")) {
                fallback = py::reinterpret_borrow<py::object>(keyword);
            } else if (named(keyword, "choices")) {
                // Choices without an empty entry: "" would not be a valid value.
                if (!offers_empty_choice(to_value(qm::attr(keyword, QM_NAME("value"))))) return node;
            } else if (named(keyword, "unique")) {
                // Every empty text would collide on a unique column.
                if (to_value(qm::attr(keyword, QM_NAME("value"))).ptr() == Py_True) return node;
            }
        }
    }
    if (blank)
        set_value(blank, py::bool_(true));
    else
        add_keyword(node, "blank", py::bool_(true));
    // With a default already present, renaming null would give the call two default keywords, so
    // null is removed instead.
    if (null && fallback) {
        set_value(fallback, py::str(""));
        keywords_of(node).attr("remove")(null);
    } else if (null) {
        // The null keyword is reused as the default and keeps its position; its old value is then
        // replaced.
        py::setattr(null, QM_NAME("arg"), py::str("default"));
        set_value(null, py::str(""));
    } else if (fallback) {
        set_value(fallback, py::str(""));
    } else {
        add_keyword(node, "default", py::str(""));
    }
    return node;
}

py::object transform_add_blank_true(py::object node) {
    py::object name = qm::peer::helpers::get_function_name()(node);
    // String fields are left alone here; for those, transform_null_to_default_str sets blank=True
    // along with the default.
    if (!name.is_none() && contains(qm::peer::helpers::DJANGO_STRING_FIELDS(), name)) return node;
    set_or_add(node, "blank", py::bool_(true));
    return node;
}

py::object transform_huge_char_field(py::object node) {
    // This runs before any edit because it can refuse. Dropping max_length without the rename
    // would leave a CharField lacking its length. On success, models.CharField(max_length=2000,
    // null=True) becomes models.TextField(null=True).
    if (!prepare_rename(node, "TextField")) return node;
    qm::peer::helpers::set_function_name()("node"_a = node, "new_name"_a = "TextField");
    py::object keywords = keywords_of(node);
    if (truthy(keywords)) {
        py::object max_length = first_named(keywords, "max_length");
        if (!max_length.is_none()) keywords.attr("remove")(max_length);
    }
    return node;
}

py::object transform_nullboolean(py::object node) {
    if (!prepare_rename(node, "BooleanField")) return node;
    qm::peer::helpers::set_function_name()("node"_a = node, "new_name"_a = "BooleanField");
    // BooleanField is not nullable by default, so null=True must be written out to keep the column
    // accepting NULL. An existing null keyword is overwritten.
    set_or_add(node, "null", py::bool_(true));
    return node;
}

py::object transform_redundant_kwargs(py::object node) {
    py::object keywords = keywords_of(node);
    if (keywords.is_none()) return node;
    // One FieldCall serves all keywords, so the defaults are worked out once. It reads the node
    // lazily, which is why no keyword is removed until every one has been judged.
    FieldCall call(node);
    py::object defaults = call.default_kwargs();
    py::list list = keywords.cast<py::list>();
    std::vector<Py_ssize_t> redundant;
    for (Py_ssize_t position = 0; position < static_cast<Py_ssize_t>(list.size()); ++position) {
        py::handle keyword = list[position];
        py::object value = to_value(qm::attr(keyword, QM_NAME("value")));
        py::object arg = qm::attr(keyword, QM_NAME("arg"));
        // A `**mapping` argument has None as its name and is kept. Membership is tested before
        // defaults[arg] is read, since a missing key would raise. Equality is Python's, under
        // which 0 equals False.
        if (!arg.is_none() && contains(defaults, arg) && equals(value, py::object(defaults[arg])) &&
            kwargs_keep_default(call, arg, value) && !is_blank_to_change(call, arg))
            redundant.push_back(position);
    }
    // Deleting from the end keeps the remaining positions valid: for positions 1 and 2, removing 1
    // first would shift the keyword at 2 down to 1.
    for (auto position = redundant.rbegin(); position != redundant.rend(); ++position)
        if (PySequence_DelItem(list.ptr(), *position) < 0) throw py::error_already_set();
    return node;
}

}  // namespace

// The Python names given here must match the fixer names in the FIXES rows, which refer to these
// functions by text.
void init_fixers(py::module_ &m) {
    qm::def(m, "transform_null_to_default_str", &transform_null_to_default_str, py::arg("node"),
            "C2000: blank=True and an empty-text default instead of null=True.");
    qm::def(m, "transform_add_blank_true", &transform_add_blank_true, py::arg("node"),
            "C2003: blank=True on a nullable field.");
    qm::def(m, "transform_huge_char_field", &transform_huge_char_field, py::arg("node"),
            "C2006: a TextField without max_length instead of the CharField.");
    qm::def(m, "transform_nullboolean", &transform_nullboolean, py::arg("node"),
            "C2008: BooleanField(null=True) instead of NullBooleanField.");
    qm::def(m, "transform_redundant_kwargs", &transform_redundant_kwargs, py::arg("node"),
            "C2002: drop the keyword arguments that repeat the field class defaults.");
}

}  // namespace columns
