// The settings a module leaves bound once it has run, as Django loads a settings module: its own
// module-level assignments and what the modules it imports everything from bind, in statement order
// (`from .base import *` first, then the module's own settings over it).
#include "settings.hpp"

namespace settings {
namespace {

// The statement of the module body that a binding node stands in (the node itself for one of them).
py::object body_statement(py::handle node, py::handle module_node) {
    py::object current = py::reinterpret_borrow<py::object>(node);
    for (;;) {
        py::object parent = qm::attr_or(current, QM_NAME("parent"), py::none());
        if (parent.is_none() || parent.is(module_node)) return current;
        current = parent;
    }
}

// The module's own bindings of a setting besides its star imports: how many plain module-level
// assignments, and whether any other statement binds it (an `if` or `try` block, an import of the
// name, `+=`, a loop).
struct OwnBindings {
    int plain = 0;
    bool other = false;
};

OwnBindings own_bindings(py::handle module_node, const char *setting) {
    OwnBindings own;
    py::dict locals = qm::attr(module_node, QM_NAME("locals"));
    if (!locals.contains(setting)) return own;
    for (py::handle node : locals[setting]) {
        py::object statement = body_statement(node, module_node);
        if (assigns(statement, setting))
            ++own.plain;
        else if (!qm::is_star_import(statement))
            own.other = true;
    }
    return own;
}

}  // namespace

SettingsChain::SettingsChain(py::object replacement) : replacement_(std::move(replacement)) {}

py::object SettingsChain::module(py::handle name) {
    if (replacement_ && qm::attr(replacement_, QM_NAME("name")).equal(name)) return replacement_;
    std::string key = py::str(name);
    auto found = modules_.find(key);
    if (found != modules_.end()) return found->second;
    py::object tree = qm::or_else(
        [&] { return py::object(QM_IMPORT("astroid", "MANAGER").attr("ast_from_module_name")(name)); }, py::object());
    modules_[key] = tree;
    return tree;
}

Binding SettingsChain::binding(py::handle module_node, const char *setting, bool bound_once) {
    std::string name = py::str(qm::attr(module_node, QM_NAME("name")));
    auto key = std::make_pair(name, std::string(setting) + (bound_once ? "/once" : ""));
    auto found = bindings_.find(key);
    if (found != bindings_.end()) return found->second;
    // An import cycle: the module Python is still running has bound nothing yet.
    if (running_.count(name)) return Binding();
    running_.insert(name);
    read_.insert(name);
    Binding result;
    try {
        result = evaluate(module_node, setting, bound_once);
    } catch (...) {
        running_.erase(name);
        throw;
    }
    running_.erase(name);
    bindings_[key] = result;
    return result;
}

py::object SettingsChain::first_dynamic_statement(py::handle module_node, const std::string &name) {
    auto found = first_dynamic_.find(name);
    if (found != first_dynamic_.end()) return found->second;
    py::object first = py::none();
    for (py::handle statement : qm::attr(module_node, QM_NAME("body")))
        if (binds_names_dynamically(statement)) {
            first = py::reinterpret_borrow<py::object>(statement);
            break;
        }
    first_dynamic_[name] = first;
    return first;
}

Binding SettingsChain::evaluate(py::handle module_node, const char *setting, bool bound_once) {
    Binding state;
    py::object dynamic = first_dynamic_statement(module_node, py::str(qm::attr(module_node, QM_NAME("name"))));
    for (py::handle statement : qm::attr(module_node, QM_NAME("body"))) {
        if (assigns(statement, setting)) {
            state = {Binding::ASSIGNED, py::reinterpret_borrow<py::object>(statement)};
        } else if (qm::is_star_import(statement)) {
            py::object target = qm::star_import_target(statement);
            py::object imported = target.is_none() ? py::object() : module(target);
            if (!imported) {
                state = {Binding::UNKNOWN, py::object()};  // may bring in anything
                continue;
            }
            Binding from_import = binding(imported, setting, bound_once);
            if (from_import.kind != Binding::UNSET) state = from_import;
        } else if (state.kind == Binding::UNSET && statement.is(dynamic)) {
            state = {Binding::UNKNOWN, py::object()};  // may set it, by a name the syntax does not show
        }
    }
    OwnBindings own = own_bindings(module_node, setting);
    bool settled_here = state.kind == Binding::ASSIGNED && qm::attr(state.statement, QM_NAME("parent")).is(module_node);
    if (settled_here ? bound_once && (own.plain != 1 || own.other) : own.other) state = {Binding::UNKNOWN, py::object()};
    return state;
}

}  // namespace settings
