// Inference shims for Django's ORM: `Model.objects` infers to Django's Manager, all()/filter()/exclude()
// on a manager or QuerySet to a QuerySetNode of the model, get()/first()/last() to a model instance,
// list() of a QuerySet to a plain list, and model classes carry the object-id field names of their
// generic foreign keys.
//
// The predicates of the four inference tips test the node's shape only (node kinds, method or attribute
// name) and infer nothing: a tree is transformed while the modules it refers to may still be half
// transformed themselves (an import cycle), and an answer inferred then would depend on the order in
// which the modules happened to be built, and stay in astroid's caches. The tips infer when the node
// itself is inferred, with every tree complete, and hand the node back to astroid's own inference
// when the receiver turns out to be no manager or QuerySet.
#include "shims.hpp"

namespace shims {
namespace {

constexpr const char *QUERYSET_QNAME = "django.db.models.query.QuerySet";

// The class predicates of helpers (loaded before this module).
py::object is_model(py::handle value) { return qm::peer::helpers::is_model()(value); }
py::object is_model_manager(py::handle value) { return qm::peer::helpers::is_model_manager()(value); }
py::object is_queryset(py::handle value) { return qm::peer::helpers::is_queryset()(value); }

// The QuerySetNode class, made once at load and kept for the process.
PyObject *queryset_node_class = nullptr;

bool is_attribute(py::handle node) { return qm::is_instance(node, QM_IMPORT("astroid.nodes", "Attribute")); }

bool is_lookup_method(py::handle name) {
    return same_text(name, QM_NAME("all")) || same_text(name, QM_NAME("filter")) ||
           same_text(name, QM_NAME("exclude"));
}

bool is_get_method(py::handle name) {
    return same_text(name, QM_NAME("first")) || same_text(name, QM_NAME("last")) || same_text(name, QM_NAME("get"));
}

// Hand the node back to astroid's own inference.
[[noreturn]] void use_inference_default() { qm::raise(QM_IMPORT("astroid.exceptions", "UseInferenceDefault")); }

// The one value `node` infers to; when there is none, the node's ordinary inference applies instead.
py::object single_value(py::handle node) {
    py::object value = safe_infer(node);
    if (value.is_none() || qm::is_instance(value, QM_IMPORT("astroid.util", "UninferableBase")))
        use_inference_default();
    return value;
}

// `Book.objects.filter(...)`: the callee, the receiver (`Book.objects`) and the receiver's object (`Book`).
py::object callee(py::handle call) { return qm::attr(call, QM_NAME("func")); }
py::object receiver(py::handle call) { return qm::attr(callee(call), QM_NAME("expr")); }

py::object receivers_object(py::handle call) {
    py::object expr = receiver(call);
    if (!is_attribute(expr)) use_inference_default();
    return qm::attr(expr, QM_NAME("expr"));
}

py::object instance_of(py::handle model) { return qm::attr(model, QM_NAME("instantiate_class"))(); }

// A QuerySet of `model`: a QuerySetNode holding one instance of the model.
py::object queryset_of(py::handle model) {
    py::list elements;
    elements.append(instance_of(model));
    return qm::attr(queryset_node_class, QM_NAME("from_elements"))(elements);
}

py::iterator one(py::handle value) {
    py::list values;
    values.append(value);
    return py::iter(values);
}

// ---- predicates ----------------------------------------------------------------------------------
// A failed shape test answers None, a passed one True.

// Both run while the class's module is built: see qm::RunCachesPaused.
py::object looks_like_model(py::object node) {
    qm::RunCachesPaused building;
    return is_model(safe_infer(node));
}

// A call of a method that `is_method` accepts by name, through an attribute (`<expression>.<method>()`);
// with `on_attribute`, on an attribute itself (`<a>.<b>.<method>()`).
py::object looks_like_method_call(py::handle node, bool (*is_method)(py::handle), bool on_attribute) {
    py::object func = callee(node);
    if (!is_attribute(func)) return py::none();
    if (!is_method(qm::attr(func, QM_NAME("attrname")))) return py::none();
    if (on_attribute && !is_attribute(qm::attr(func, QM_NAME("expr")))) return py::none();
    return py::bool_(true);
}

// `<attribute>.all()`, `.filter()` or `.exclude()`.
py::object looks_like_model_manager_lookup(py::object node) { return looks_like_method_call(node, is_lookup_method, true); }

// `<any expression>.all()`, `.filter()` or `.exclude()`.
py::object looks_like_queryset_lookup(py::object node) { return looks_like_method_call(node, is_lookup_method, false); }

// `<attribute>.first()`, `.last()` or `.get()`.
py::object looks_like_model_get(py::object node) { return looks_like_method_call(node, is_get_method, true); }

// `<expression>.objects`.
py::object looks_like_model_manager(py::object node) {
    if (!same_text(qm::attr(node, QM_NAME("attrname")), QM_NAME("objects"))) return py::none();
    return py::bool_(true);
}

// `list(<one argument>)`, the builtin.
py::object looks_like_list_of_one(py::object node) {
    py::object func = callee(node);
    if (!qm::is_instance(func, QM_IMPORT("astroid.nodes", "Name"))) return py::none();
    if (!same_text(qm::attr(func, QM_NAME("name")), QM_NAME("list"))) return py::none();
    py::object args = qm::attr(node, QM_NAME("args"));
    py::object keywords = qm::attr(node, QM_NAME("keywords"));
    if (args.is_none() || py::len(args) != 1 || (!keywords.is_none() && py::len(keywords) != 0)) return py::none();
    return py::bool_(true);
}

// ---- inference shims -----------------------------------------------------------------------------

// A manager attribute (`Book.objects`, `Book.published`): a new QuerySet of the receiver's object.
py::object manager_lookup(py::handle node, py::handle receiver_value) {
    if (!is_attribute(receiver(node)) || !truthy(is_model_manager(receiver_value))) use_inference_default();
    return queryset_of(single_value(receivers_object(node)));
}

py::iterator apply_model_manager_lookup_shim(py::object node, py::object) {
    return one(manager_lookup(node, safe_infer(receiver(node))));
}

// A lookup on a QuerySet gives that QuerySet itself; on a manager attribute, a new QuerySet.
py::iterator apply_queryset_lookup_shim(py::object node, py::object) {
    py::object value = safe_infer(receiver(node));
    if (truthy(is_queryset(value))) return one(value);
    return one(manager_lookup(node, value));
}

py::iterator apply_model_get_shim(py::object node, py::object) {
    py::object value = safe_infer(receiver(node));
    if (!truthy(is_model_manager(value)) && !truthy(is_queryset(value))) use_inference_default();
    return one(instance_of(single_value(receivers_object(node))));
}

// Every model's `objects` is an instance of Django's own Manager, whatever the model declares.
py::iterator apply_model_manager_shim(py::object node, py::object) {
    if (!truthy(is_model(safe_infer(qm::attr(node, QM_NAME("expr")))))) use_inference_default();
    py::handle manager = QM_IMPORT("astroid", "MANAGER");
    py::object module = qm::attr(manager, QM_NAME("ast_from_module_name"))("django.db.models.manager");
    py::tuple found = qm::attr(module, QM_NAME("lookup"))("Manager");
    py::list instances;
    for (py::handle binding : py::iter(found[1])) {
        if (qm::is_instance(binding, QM_IMPORT("astroid.nodes", "ImportFrom"))) continue;
        instances.append(instance_of(binding));
    }
    // An inference tip must answer something: with no class binding, fall back to ordinary inference.
    if (instances.empty()) use_inference_default();
    return py::iter(instances);
}

// ---- list() of a QuerySet -------------------------------------------------------------------------

// astroid's inference of `list(x)` hands back an argument that is already a list node unchanged, and a
// QuerySetNode is one: `list(qs)` would stay a QuerySet. It is a plain list of the same elements.
py::object plain_list_of(py::handle queryset, py::handle call) {
    py::object elements = py::list(qm::attr(queryset, QM_NAME("elts")));
    py::object plain = qm::attr(QM_IMPORT("astroid.nodes", "List"), QM_NAME("from_elements"))(elements);
    plain.attr("parent") = call;
    plain.attr("lineno") = qm::attr(call, QM_NAME("lineno"));
    plain.attr("col_offset") = qm::attr(call, QM_NAME("col_offset"));
    return plain;
}

// `list` as the call names it is Python's own (a module may bind the name to something else).
bool names_builtin_list(py::handle call) {
    py::object func = callee(call);
    py::tuple found = qm::attr(func, QM_NAME("lookup"))(qm::attr(func, QM_NAME("name")));
    py::object builtins = qm::attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("builtins_module"));
    return found.size() == 2 && found[0].ptr() == builtins.ptr();
}

// Wraps the inference the call already has (astroid's own for list()): what it gives stays, but a
// QuerySet becomes a plain list of its elements.
py::object apply_list_of_queryset_shim(py::object node) {
    py::object previous = qm::attr(node, QM_NAME("_explicit_inference"));
    py::cpp_function inference(
        [previous](py::object call, py::object context, py::kwargs kwargs) -> py::object {
            if (previous.is_none()) use_inference_default();
            py::list results(previous(call, context, **kwargs));
            for (size_t i = 0; i < results.size(); ++i)
                if (qm::is_instance(results[i], queryset_node_class) && names_builtin_list(call))
                    results[i] = plain_list_of(results[i], call);
            return py::iter(results);
        },
        py::arg("node"), py::arg("context") = py::none());
    node.attr("_explicit_inference") = inference;
    return node;
}

// ---- generic foreign keys ------------------------------------------------------------------------

// The object-id field names a call would declare if it were a GenericForeignKey: its `fk_field` keyword,
// or without keywords its second positional argument. Only literals name a field.
void add_literal(py::list &names, py::handle node) {
    if (qm::is_instance(node, QM_IMPORT("astroid.nodes", "Const"))) names.append(qm::attr(node, QM_NAME("value")));
}

py::list named_object_id_fields(py::handle call) {
    py::list names;
    py::object keywords = qm::attr(call, QM_NAME("keywords"));
    if (!keywords.is_none() && py::len(keywords) > 0) {
        for (py::handle keyword : keywords) {
            if (same_text(qm::attr(keyword, QM_NAME("arg")), QM_NAME("fk_field")))
                add_literal(names, qm::attr(keyword, QM_NAME("value")));
        }
        return names;
    }
    py::object args = qm::attr(call, QM_NAME("args"));
    if (!args.is_none() && py::len(args) >= 2) add_literal(names, py::object(args[py::int_(1)]));
    return names;
}

bool is_generic_foreign_key(py::handle value) {
    if (!truthy(value)) return false;
    py::object name = qm::attr_or(value, QM_NAME("name"), py::none());
    return same_text(name, QM_NAME("GenericForeignKey"));
}

py::object apply_is_used_in_generic_fk_shim(py::object node) {
    qm::RunCachesPaused building;
    py::list names;
    if (truthy(is_model(node))) {
        py::object calls = qm::attr(node, QM_NAME("nodes_of_class"))(QM_IMPORT("astroid.nodes", "Call"));
        for (py::handle call : calls) {
            // A call that would name no field adds nothing whatever it is: infer only the others.
            py::list named = named_object_id_fields(call);
            if (named.empty() || !is_generic_foreign_key(safe_infer(call))) continue;
            for (py::handle name : named) names.append(name);
        }
    }
    node.attr("generic_foreign_key_field_names") = names;
    return node;
}

// ---- QuerySetNode ---------------------------------------------------------------------------------

py::object make_queryset_node(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] =
        "A QuerySet of a model as inference sees it: a class definition named like Django's QuerySet that is "
        "also a list holding one instance of the model. Made at inference time only, never part of a tree.";
    py::object qname = qm::method(
        "qname", [](py::object) { return py::str(QUERYSET_QNAME); }, py::arg("self"));
    ns["qname"] = qname;
    ns["pytype"] = qname;
    // Indexing or slicing a QuerySet gives one of its models.
    ns["getitem"] = qm::method(
        "getitem",
        [](py::object self, py::object, py::object) -> py::object {
            return py::list(qm::attr(self, QM_NAME("elts")))[0];
        },
        py::arg("self"), py::arg("index"), py::arg("context") = py::none());
    py::tuple bases = py::make_tuple(QM_IMPORT("astroid.nodes", "ClassDef"), QM_IMPORT("astroid.nodes", "List"));
    return qm::make_class(m, "QuerySetNode", bases, ns);
}

void register_transforms(py::module_ m, py::object manager) {
    py::object register_transform = qm::attr(manager, QM_NAME("register_transform"));
    py::object inference_tip = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.inference_tip", "inference_tip"));
    py::object class_def = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.nodes", "ClassDef"));
    py::object call = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.nodes", "Call"));
    py::object attribute = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.nodes", "Attribute"));
    register_transform(class_def, m.attr("apply_is_used_in_generic_fk_shim"), m.attr("looks_like_model"));
    register_transform(call, inference_tip(m.attr("apply_model_manager_lookup_shim")),
                       m.attr("looks_like_model_manager_lookup"));
    register_transform(call, inference_tip(m.attr("apply_queryset_lookup_shim")), m.attr("looks_like_queryset_lookup"));
    register_transform(call, inference_tip(m.attr("apply_model_get_shim")), m.attr("looks_like_model_get"));
    register_transform(attribute, inference_tip(m.attr("apply_model_manager_shim")), m.attr("looks_like_model_manager"));
    register_transform(call, m.attr("apply_list_of_queryset_shim"), m.attr("looks_like_list_of_one"));
}

}  // namespace

void init_orm(py::module_ &m) {
    queryset_node_class = make_queryset_node(m).release().ptr();

    qm::def(m, "looks_like_model", &looks_like_model, py::arg("node"));
    qm::def(m, "looks_like_model_manager_lookup", &looks_like_model_manager_lookup, py::arg("node"));
    qm::def(m, "looks_like_queryset_lookup", &looks_like_queryset_lookup, py::arg("node"));
    qm::def(m, "looks_like_model_get", &looks_like_model_get, py::arg("node"));
    qm::def(m, "looks_like_model_manager", &looks_like_model_manager, py::arg("node"));

    qm::def(m, "apply_model_manager_lookup_shim", &apply_model_manager_lookup_shim, py::arg("node"),
            py::arg("_context") = py::none());
    qm::def(m, "apply_queryset_lookup_shim", &apply_queryset_lookup_shim, py::arg("node"),
            py::arg("_context") = py::none());
    qm::def(m, "apply_model_get_shim", &apply_model_get_shim, py::arg("node"), py::arg("_context") = py::none());
    qm::def(m, "apply_model_manager_shim", &apply_model_manager_shim, py::arg("node"),
            py::arg("_context") = py::none());
    qm::def(m, "apply_is_used_in_generic_fk_shim", &apply_is_used_in_generic_fk_shim, py::arg("node"));
    qm::def(m, "looks_like_list_of_one", &looks_like_list_of_one, py::arg("node"));
    qm::def(m, "apply_list_of_queryset_shim", &apply_list_of_queryset_shim, py::arg("node"));

    qm::def(
        m, "register_transforms", [m](py::object manager) { register_transforms(m, manager); }, py::arg("manager"));
}

}  // namespace shims
