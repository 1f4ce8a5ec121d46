// The reverse-code fix: `migrations.RunPython(forwards)` becomes
// `migrations.RunPython(forwards, migrations.RunPython.noop)`; a call that already passes keywords gets
// `reverse_code=migrations.RunPython.noop` instead.
#include "migrations.hpp"

#include <string>

namespace migrations {
namespace {
using namespace pybind11::literals;

// Whether `name` is bound where `node` stands (its scope or any enclosing one, imports included).
bool is_bound(py::handle node, const char *name) {
    try {
        py::object scope = qm::attr(node, QM_NAME("scope"))();
        py::tuple found = qm::attr(scope, QM_NAME("lookup"))(name);
        return py::len(found[1]) > 0;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

// `a` or `a.b.c`: an object reached through names alone, safe to repeat in the inserted text.
bool is_dotted_name(py::handle node) {
    while (qm::is_instance(node, QM_NODE_CLASS("Attribute"))) node = qm::attr(node, QM_NAME("expr"));
    return qm::is_instance(node, QM_NODE_CLASS("Name"));
}

// The text of the no-op reverse code. It reads `migrations.RunPython.noop`; where the call's module
// does not bind `migrations` (the operations module imported under another name) it goes through the
// call's own object instead, so the fix never refers to a name the module lacks. Empty when neither
// is possible.
std::string noop_text(py::handle call) {
    if (is_bound(call, "migrations")) return "migrations.RunPython.noop";
    py::object receiver = qm::attr(qm::attr(call, QM_NAME("func")), QM_NAME("expr"));
    if (!is_dotted_name(receiver)) return "";
    return py::str(qm::attr(receiver, QM_NAME("as_string"))()).cast<std::string>() + ".RunPython.noop";
}

py::object add_reverse_code(py::object node) {
    py::object call;
    for (py::handle found : qm::attr(node, QM_NAME("nodes_of_class"))(QM_NODE_CLASS("Call"))) {
        call = py::reinterpret_borrow<py::object>(found);
        break;
    }
    if (!call) return node;
    std::string text = noop_text(call);
    if (text.empty()) return node;

    // One Name node holding the whole dotted text: it prints back as written.
    py::object noop = QM_NODE_CLASS("Name")("name"_a = text);
    qm::peer::helpers::preserve_metadata()("new_node"_a = noop, "old_node"_a = node);

    py::object keywords = qm::attr_or(call, QM_NAME("keywords"), py::none());
    if (!keywords.is_none() && truthy(keywords)) {
        py::object keyword = QM_NODE_CLASS("Keyword")("arg"_a = "reverse_code",
                                                   "parent"_a = qm::attr(call, QM_NAME("parent")));
        qm::attr(keyword, QM_NAME("postinit"))(noop);
        qm::peer::helpers::preserve_metadata()("new_node"_a = keyword, "old_node"_a = call);
        keywords.attr("append")(keyword);
    } else {
        py::object args = qm::attr_or(call, QM_NAME("args"), py::none());
        if (args.is_none()) {
            args = py::list();
            py::setattr(call, QM_NAME("args"), args);
        }
        args.attr("append")(noop);
    }
    return node;
}

}  // namespace

void init_fixers(py::module_ &m) {
    qm::def(m, "add_reverse_code", &add_reverse_code, py::arg("node"),
            "Give the first RunPython call of `node` the no-op reverse code; returns `node`.");
}

}  // namespace migrations
