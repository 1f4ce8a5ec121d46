// The untouched twin of a parsed tree: a second parse of the same source text, against which a node
// of the (possibly fixed) tree is compared field by field. A node that matches its twin is unchanged
// and prints as its own source text.
#include "printing.hpp"

namespace suggest {
namespace printing {
using namespace pybind11::literals;

py::object node_key(py::handle node) {
    py::object lineno = qm::attr_or(node, QM_NAME("lineno"), py::none());
    py::object col = qm::attr_or(node, QM_NAME("col_offset"), py::none());
    if (lineno.is_none() || col.is_none()) return py::none();
    return py::make_tuple(py::type::handle_of(node).attr("__name__"), lineno, col,
                          qm::attr_or(node, QM_NAME("end_lineno"), py::none()),
                          qm::attr_or(node, QM_NAME("end_col_offset"), py::none()));
}

// Where a node stands, whatever its kind: start and end. None for a node without all four.
py::object position_key(py::handle node) {
    py::object key = node_key(node);
    if (key.is_none()) return key;
    py::tuple parts = key;
    for (size_t i = 1; i < 5; ++i)
        if (parts[i].is_none()) return py::none();
    return py::make_tuple(parts[1], parts[2], parts[3], parts[4]);
}

// The nodes of a second parse of the source text, by kind and position, and the first node at each
// position by position alone; built once per parsed source.
py::dict pristine_index(py::handle atok) {
    py::object cached = qm::attr_or(atok, QM_NAME("_quillmend_pristine"), py::none());
    if (py::isinstance<py::dict>(cached)) return cached;
    py::object manager = QM_IMPORT("astroid.manager", "AstroidManager")();
    py::object builder = QM_IMPORT("astroid.builder", "AstroidBuilder")("manager"_a = manager, "apply_transforms"_a = false);
    py::object module = builder.attr("_data_build")(qm::attr(atok, QM_NAME("text")), "", py::none())[py::int_(0)];
    py::dict index;
    for (py::handle node : module.attr("nodes_of_class")(QM_IMPORT("astroid.nodes", "NodeNG"))) {
        py::object key = node_key(node);
        if (!key.is_none() && !index.contains(key)) index[key] = node;
        py::object position = position_key(node);
        if (!position.is_none() && !index.contains(position)) index[position] = node;
    }
    index["module"] = module;
    py::setattr(atok, QM_NAME("_quillmend_pristine"), index);
    return index;
}

bool is_placeholder(PrintState &state, py::handle node) {
    if (has_tokens(node) || !(is_kind(node, "Expr") || is_kind(node, "Call"))) return false;
    return state.extra_line_map.contains(qm::attr_or(node, QM_NAME("lineno"), py::none()));
}

py::object pristine_of(PrintState &state, py::handle node) {
    if (is_kind(node, "Module")) return state.pristine["module"];
    py::object key = node_key(node);
    if (key.is_none() || !state.pristine.contains(key)) return py::object();
    return state.pristine[key];
}

// A node a fixer made in place of a node of the source, of whatever kind, taking the start, the end and
// the token marks of what it replaces: its marks are the stretch of source it stands for. A node
// that borrowed the marks of a larger node (a keyword given the marks of its whole call) has no end
// of its own, or one that does not fit them.
bool stands_for_source(PrintState &state, py::handle node) {
    if (!has_tokens(node)) return false;
    py::object position = position_key(node);
    if (position.is_none() || !state.pristine.contains(position)) return false;
    py::tuple at = position;
    return tokens::start_line(first_token(node)) == at[0].cast<long>() &&
           tokens::end_line(last_token(node)) == at[2].cast<long>();
}

namespace {

// Fields that are derived or carry no source (documentation copies, file paths, positions).
bool ignored_field(const std::string &name) {
    return name == "doc" || name == "position" || name == "file" || name == "path" || name == "pure_python" ||
           name == "is_dataclass" || name == "package" || name == "future_imports" || name == "name_module";
}

bool same_node(PrintState &state, py::handle a, py::handle b);

bool same_value(PrintState &state, py::handle a, py::handle b) {
    if (a.is_none() || b.is_none()) return a.is_none() && b.is_none();
    if (py::isinstance<py::list>(a) || py::isinstance<py::tuple>(a)) {
        if (!py::isinstance<py::list>(b) && !py::isinstance<py::tuple>(b)) return false;
        std::vector<py::handle> left;
        for (py::handle item : a)
            if (!(is_node(item) && is_placeholder(state, item))) left.push_back(item);
        py::sequence right = py::reinterpret_borrow<py::sequence>(b);
        if (left.size() != static_cast<size_t>(py::len(right))) return false;
        for (size_t i = 0; i < left.size(); ++i)
            if (!same_value(state, left[i], right[i])) return false;
        return true;
    }
    if (is_node(a)) return is_node(b) && same_node(state, a, b);
    return false;
}

// The same kind, the same plain fields and the same children, placeholders left out.
bool same_node(PrintState &state, py::handle a, py::handle b) {
    auto found = state.same_memo.find(a.ptr());
    if (found != state.same_memo.end()) return found->second;
    bool same = py::type::handle_of(a).is(py::type::handle_of(b));
    if (same && !is_kind(a, "Module")) {
        for (py::handle field : qm::attr(a, QM_NAME("_other_fields"))) {
            std::string name = py::str(field);
            if (ignored_field(name)) continue;
            py::object left = qm::attr_or(a, field, py::none()), right = qm::attr_or(b, field, py::none());
            if (!py::type::handle_of(left).is(py::type::handle_of(right)) || left.not_equal(right)) {
                same = false;
                break;
            }
        }
    }
    if (same) {
        for (py::handle field : qm::attr(a, QM_NAME("_astroid_fields"))) {
            if (!same_value(state, qm::attr_or(a, field, py::none()), qm::attr_or(b, field, py::none()))) {
                same = false;
                break;
            }
        }
    }
    state.keep.push_back(py::reinterpret_borrow<py::object>(a));
    state.same_memo[a.ptr()] = same;
    return same;
}

}  // namespace

bool unchanged(PrintState &state, py::handle node) {
    if (!has_tokens(node)) return false;
    py::object twin = pristine_of(state, node);
    return twin && same_node(state, node, twin);
}

// Header fields only (everything but the statement blocks).
bool header_unchanged(PrintState &state, py::handle node) {
    if (!has_tokens(node)) return false;
    py::object twin = pristine_of(state, node);
    if (!twin || !py::type::handle_of(node).is(py::type::handle_of(twin))) return false;
    for (py::handle field : qm::attr(node, QM_NAME("_other_fields"))) {
        std::string name = py::str(field);
        if (ignored_field(name)) continue;
        if (qm::attr_or(node, field, py::none()).not_equal(qm::attr_or(twin, field, py::none()))) return false;
    }
    for (py::handle field : qm::attr(node, QM_NAME("_astroid_fields"))) {
        std::string name = py::str(field);
        if (name == "doc_node") continue;
        py::object value = qm::attr_or(node, field, py::none());
        if (is_statement_list_field(name) && py::isinstance<py::list>(value)) continue;
        if (!same_value(state, value, qm::attr_or(twin, field, py::none()))) return false;
    }
    return true;
}

}  // namespace printing
}  // namespace suggest
