// Printing an edited astroid tree back as source. What the fixers left alone comes back as the source
// text itself, byte for byte, with every comment and blank line in it; only what they changed is
// printed anew, and the comments that stood inside a reprinted stretch are put back beside the node
// they followed (or, where the new text has no place for them, on lines of their own above the
// statement). Nothing is dropped.
//
// Whether a node is unchanged is decided against a second, untouched parse of the same text: a node
// that still carries its token marks and matches its untouched twin field by field prints as its own
// source text. Blocks (the module, the bodies of compound statements) are never reprinted whole: the
// source stays as it is and only the changed statements, or the changed header of a compound
// statement, are replaced in it. The placeholder calls that stand for blank and comment lines
// (`extra_line_map`) print as those lines when printed on their own, and are skipped inside blocks,
// whose lines are the source's.
//
// Every rendering method of the base printer ("visit_<kind>") is looked up through
// `__getattribute__`, which wraps it with the logic above; children are rendered through the same
// wrapper while their parent's method runs.
#include "suggest.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace suggest {

// ---- Tokens ----------------------------------------------------------------------------------------

namespace tokens {

// asttokens' Token: (type, string, start, end, line, index, startpos, endpos).
long type(py::handle token) { return PyLong_AsLong(PyTuple_GET_ITEM(token.ptr(), 0)); }
py::str string(py::handle token) { return py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(token.ptr(), 1)); }
long start_line(py::handle token) { return PyLong_AsLong(PyTuple_GET_ITEM(PyTuple_GET_ITEM(token.ptr(), 2), 0)); }
long start_col(py::handle token) { return PyLong_AsLong(PyTuple_GET_ITEM(PyTuple_GET_ITEM(token.ptr(), 2), 1)); }
long end_line(py::handle token) { return PyLong_AsLong(PyTuple_GET_ITEM(PyTuple_GET_ITEM(token.ptr(), 3), 0)); }
Py_ssize_t index(py::handle token) { return PyLong_AsSsize_t(PyTuple_GET_ITEM(token.ptr(), 5)); }
Py_ssize_t startpos(py::handle token) { return PyLong_AsSsize_t(PyTuple_GET_ITEM(token.ptr(), 6)); }
Py_ssize_t endpos(py::handle token) { return PyLong_AsSsize_t(PyTuple_GET_ITEM(token.ptr(), 7)); }

long kind(const char *name) { return py::module_::import("token").attr(name).cast<long>(); }
long COMMENT() {
    static long value = kind("COMMENT");
    return value;
}
long NL() {
    static long value = kind("NL");
    return value;
}
long NEWLINE() {
    static long value = kind("NEWLINE");
    return value;
}
long OP() {
    static long value = kind("OP");
    return value;
}

// Tokens that carry no code: comments, line breaks, indentation changes, the end marker.
bool is_layout(py::handle token) {
    long t = type(token);
    static const long INDENT = kind("INDENT"), DEDENT = kind("DEDENT"), ENDMARKER = kind("ENDMARKER");
    return t == COMMENT() || t == NL() || t == NEWLINE() || t == INDENT || t == DEDENT || t == ENDMARKER;
}

bool is_op(py::handle token, const char *text) { return type(token) == OP() && qm::text_equals(string(token), text); }

}  // namespace tokens

bool has_tokens(py::handle node) { return qm::has_attr(node, QM_NAME("first_token")); }
py::object first_token(py::handle node) { return qm::attr(node, QM_NAME("first_token")); }
py::object last_token(py::handle node) { return qm::attr(node, QM_NAME("last_token")); }

namespace {

using namespace pybind11::literals;

bool is_node(py::handle value) { return qm::is_instance(value, QM_IMPORT("astroid.nodes", "NodeNG")); }
// isinstance(node, astroid.nodes.<name>), the classes looked up once and kept for the process.
bool is_kind(py::handle node, const char *name) {
    static auto *classes = new std::unordered_map<std::string, PyObject *>();
    auto found = classes->find(name);
    if (found == classes->end())
        found = classes->emplace(name, py::object(py::module_::import("astroid.nodes").attr(name)).release().ptr()).first;
    return qm::is_instance(node, found->second);
}

const char *const STATEMENT_LIST_FIELDS[] = {"body", "orelse", "handlers", "finalbody", "cases"};

bool is_statement_list_field(const std::string &name) {
    for (const char *field : STATEMENT_LIST_FIELDS)
        if (name == std::string(field)) return true;
    return false;
}

}  // namespace

// A statement with a header and blocks of statements below it (if, for, def, class, try, ...).
bool is_compound_statement(py::handle node) {
    if (!is_node(node) || is_kind(node, "Module")) return false;
    if (!qm::truthy(qm::attr_or(node, QM_NAME("is_statement"), py::bool_(false))) && !is_kind(node, "ExceptHandler"))
        return false;
    for (const char *field : STATEMENT_LIST_FIELDS) {
        py::object value = qm::attr_or(node, py::str(field), py::none());
        if (py::isinstance<py::list>(value)) return true;
    }
    return false;
}

// The ':' that ends a compound statement's header: the first one outside brackets after the last
// header part that has token marks. Null when the statement has no token marks.
py::object header_colon(py::handle atok, py::handle node) {
    if (!has_tokens(node)) return py::object();
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    Py_ssize_t from = tokens::index(first_token(node));
    for (py::handle field : qm::attr(node, QM_NAME("_astroid_fields"))) {
        std::string name = py::str(field);
        if (is_statement_list_field(name) || name == "doc_node") continue;
        py::object value = qm::attr(node, field);
        py::list values;
        if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value))
            values = py::list(value);
        else
            values.append(value);
        for (py::handle part : values)
            if (is_node(part) && has_tokens(part))
                from = std::max(from, tokens::index(last_token(part)) + 1);
    }
    long depth = 0;
    Py_ssize_t count = static_cast<Py_ssize_t>(all.size());
    for (Py_ssize_t i = from; i < count; ++i) {
        py::handle token = all[i];
        if (tokens::type(token) != tokens::OP()) continue;
        std::string text = tokens::string(token);
        if (text == "(" || text == "[" || text == "{") ++depth;
        else if (text == ")" || text == "]" || text == "}") depth = std::max(0L, depth - 1);
        else if (text == ":" && depth == 0) return py::reinterpret_borrow<py::object>(token);
    }
    return py::object();
}

// The line range a fix of this statement replaces: a simple statement whole (to the line its last
// token ends on), a compound statement only its header (decorators to the ':'), unless its body
// starts on the header's line.
std::pair<long, long> fix_line_range(py::handle atok, py::handle node) {
    long first = tokens::start_line(first_token(node));
    long last = tokens::end_line(last_token(node));
    if (is_compound_statement(node)) {
        py::object colon = header_colon(atok, node);
        if (colon) {
            long colon_line = tokens::end_line(colon);
            py::list all = qm::attr(atok, QM_NAME("tokens"));
            Py_ssize_t i = tokens::index(colon) + 1;
            while (i < static_cast<Py_ssize_t>(all.size()) && tokens::type(all[i]) == tokens::COMMENT()) ++i;
            bool body_on_header_line = i < static_cast<Py_ssize_t>(all.size()) && !tokens::is_layout(all[i]) &&
                                       tokens::start_line(all[i]) == colon_line;
            if (!body_on_header_line) last = colon_line;
        }
    }
    return {first, last};
}

namespace {

// ---- The untouched twin of the parsed tree ----------------------------------------------------------

py::object node_key(py::handle node) {
    py::object lineno = qm::attr_or(node, QM_NAME("lineno"), py::none());
    py::object col = qm::attr_or(node, QM_NAME("col_offset"), py::none());
    if (lineno.is_none() || col.is_none()) return py::none();
    return py::make_tuple(py::type::handle_of(node).attr("__name__"), lineno, col,
                          qm::attr_or(node, QM_NAME("end_lineno"), py::none()),
                          qm::attr_or(node, QM_NAME("end_col_offset"), py::none()));
}

// The nodes of a second parse of the source text, by kind and position; built once per parsed source.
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
    }
    index["module"] = module;
    py::setattr(atok, QM_NAME("_quillmend_pristine"), index);
    return index;
}

// ---- Per-print state ----------------------------------------------------------------------------------

struct PrintState {
    py::object atok;
    py::list tokens;
    py::str text;
    py::dict extra_line_map;
    py::dict pristine;
    std::unordered_set<Py_ssize_t> consumed;  // indexes of the comment tokens printed
    std::unordered_map<PyObject *, bool> same_memo;
    std::vector<py::object> keep;  // keeps memo keys alive
    bool explode = true;           // place comments inside reprinted brackets (off in the fallback)
};

PrintState &state_of(py::handle printer) {
    py::capsule capsule = qm::attr(printer, QM_NAME("_quillmend_state"));
    return *capsule.get_pointer<PrintState>();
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

// ---- Source text ------------------------------------------------------------------------------------

py::str text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *piece = PyUnicode_Substring(text.ptr(), start, end);
    if (!piece) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(piece);
}

py::str own_text(PrintState &state, py::handle node) {
    return text_slice(state.text, tokens::startpos(first_token(node)), tokens::endpos(last_token(node)));
}

void consume_comments(PrintState &state, Py_ssize_t from, Py_ssize_t to) {
    for (Py_ssize_t i = std::max<Py_ssize_t>(from, 0); i <= to && i < static_cast<Py_ssize_t>(state.tokens.size()); ++i)
        if (tokens::type(state.tokens[i]) == tokens::COMMENT()) state.consumed.insert(i);
}

// Whether the text of an expression can stand anywhere an expression can: every line break in it lies
// inside brackets or a string, or follows a backslash.
bool stands_alone(py::str text) {
    if (!PyUnicode_Check(text.ptr()) || PyUnicode_FindChar(text.ptr(), '\n', 0, PY_SSIZE_T_MAX, 1) < 0) return true;
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(text).attr("readline");
        py::list found = py::list(QM_IMPORT("tokenize", "generate_tokens")(readline));
        static const long INDENT = tokens::kind("INDENT"), DEDENT = tokens::kind("DEDENT");
        Py_ssize_t count = static_cast<Py_ssize_t>(found.size());
        for (Py_ssize_t i = 0; i < count; ++i) {
            long t = py::cast<long>(found[i].attr("type"));
            if (t == INDENT || t == DEDENT) return false;
            if (t == tokens::NEWLINE() && i < count - 2) return false;
        }
        return true;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

py::str indentation_of_line(PrintState &, py::handle token) {
    py::str line = py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(token.ptr(), 4));
    Py_ssize_t size = PyUnicode_GetLength(line.ptr()), i = 0;
    while (i < size) {
        Py_UCS4 c = PyUnicode_ReadChar(line.ptr(), i);
        if (c != ' ' && c != '\t' && c != '\f') break;
        ++i;
    }
    return text_slice(line, 0, i);
}

bool parses(py::str code) {
    try {
        QM_IMPORT("ast", "parse")(code);
        return true;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        return false;
    }
}

// ---- Comments inside reprinted brackets -------------------------------------------------------------

struct Element {
    py::object node;           // the element, or the value of a `**` entry
    py::object key;            // a dict entry's key, null for `**` entries and other elements
    bool spread = false;       // a `**` dict entry
    Py_ssize_t first = -1, last = -1;  // token indexes, -1 for a node a fixer made
    std::vector<py::str> leading, trailing;
};

bool is_open_bracket(py::handle token) {
    return tokens::is_op(token, "(") || tokens::is_op(token, "[") || tokens::is_op(token, "{");
}

py::str render(py::handle printer, py::handle node) { return node.attr("accept")(printer); }

Element element_of(py::handle node) {
    Element e;
    e.node = py::reinterpret_borrow<py::object>(node);
    if (has_tokens(node)) {
        e.first = tokens::index(first_token(node));
        e.last = tokens::index(last_token(node));
    }
    return e;
}

// The comments that stand between the elements of a bracketed node (not inside one of them), each put
// back beside the element it belongs to: a comment at the end of an element's line follows that
// element, a comment on a line of its own goes before the next element (or after the last one), a
// comment right after the opening bracket stays there. The node is then printed one element a line,
// each followed by a comma, so that the formatter keeps the comments where they are. Null when there
// are no such comments.
py::object exploded(py::handle printer, PrintState &state, py::handle node, py::object head, const char *open,
                    const char *close, std::vector<Element> &elements, Py_ssize_t open_index) {
    Py_ssize_t from = open_index + 1, to = tokens::index(last_token(node)) - 1;
    std::vector<Py_ssize_t> loose;
    for (Py_ssize_t i = from; i <= to; ++i) {
        if (tokens::type(state.tokens[i]) != tokens::COMMENT() || state.consumed.count(i)) continue;
        bool inside = false;
        for (const Element &e : elements)
            if (e.first >= 0 && i >= e.first && i <= e.last) inside = true;
        if (!inside) loose.push_back(i);
    }
    if (loose.empty()) return py::object();

    std::vector<py::str> opening, dangling;
    for (Py_ssize_t i : loose) {
        py::handle comment = state.tokens[i];
        Py_ssize_t previous = i - 1;
        while (previous >= 0 && tokens::is_layout(state.tokens[previous])) --previous;
        Py_ssize_t next = i + 1;
        while (next <= to && tokens::is_layout(state.tokens[next])) ++next;
        py::str text = tokens::string(comment);
        bool same_line = previous >= 0 && tokens::end_line(state.tokens[previous]) == tokens::start_line(comment);
        if (same_line && previous <= open_index) {
            opening.push_back(text);
        } else if (same_line) {
            Element *owner = nullptr;
            for (Element &e : elements)
                if (e.first >= 0 && e.last <= previous && (!owner || e.last > owner->last)) owner = &e;
            if (owner) owner->trailing.push_back(text); else opening.push_back(text);
        } else {
            Element *owner = nullptr;
            for (Element &e : elements)
                if (e.first >= 0 && e.first >= next && (!owner || e.first < owner->first)) owner = &e;
            if (owner) owner->leading.push_back(text); else dangling.push_back(text);
        }
        state.consumed.insert(i);
    }

    std::string out = head ? py::str(render(printer, head)).cast<std::string>() : std::string();
    out += open;
    for (size_t k = 0; k < opening.size(); ++k) out += (k == 0 ? "  " : "\n") + opening[k].cast<std::string>();
    out += "\n";
    for (Element &e : elements) {
        for (py::str &c : e.leading) out += c.cast<std::string>() + "\n";
        std::string text = e.spread ? "**" + py::str(render(printer, e.node)).cast<std::string>()
                           : e.key    ? py::str(render(printer, e.key)).cast<std::string>() + ": " +
                                         py::str(render(printer, e.node)).cast<std::string>()
                                      : py::str(render(printer, e.node)).cast<std::string>();
        out += text + ",";
        for (size_t k = 0; k < e.trailing.size(); ++k) out += (k == 0 ? "  " : "\n") + e.trailing[k].cast<std::string>();
        out += "\n";
    }
    for (py::str &c : dangling) out += c.cast<std::string>() + "\n";
    out += close;
    return py::str(out);
}

// Lists, tuples, sets, dicts and calls whose brackets hold comments of their own.
py::object render_bracketed(py::handle printer, PrintState &state, py::handle node) {
    if (!state.explode || !has_tokens(node)) return py::object();
    py::object first = first_token(node);
    std::vector<Element> elements;
    if (is_kind(node, "Call")) {
        py::object func = qm::attr(node, QM_NAME("func"));
        if (!has_tokens(func)) return py::object();
        Py_ssize_t open_index = tokens::index(last_token(func)) + 1;
        if (open_index >= static_cast<Py_ssize_t>(state.tokens.size()) || !tokens::is_op(state.tokens[open_index], "("))
            return py::object();
        for (py::handle arg : qm::attr(node, QM_NAME("args"))) elements.push_back(element_of(arg));
        for (py::handle keyword : qm::attr(node, QM_NAME("keywords"))) elements.push_back(element_of(keyword));
        return exploded(printer, state, node, func, "(", ")", elements, open_index);
    }
    const char *open = nullptr, *close = nullptr;
    if (is_kind(node, "List")) open = "[", close = "]";
    else if (is_kind(node, "Set")) open = "{", close = "}";
    else if (is_kind(node, "Tuple")) open = "(", close = ")";
    else if (is_kind(node, "Dict")) open = "{", close = "}";
    else return py::object();
    Py_ssize_t open_index = is_open_bracket(first) ? tokens::index(first) : tokens::index(first) - 1;
    if (is_kind(node, "Dict")) {
        for (py::handle item : qm::attr(node, QM_NAME("items"))) {
            py::object key = item[py::int_(0)], value = item[py::int_(1)];
            Element e = element_of(value);
            e.spread = key.is_none() || is_kind(key, "DictUnpack");
            if (!e.spread) {
                e.key = key;
                e.first = has_tokens(key) && e.first >= 0 ? tokens::index(first_token(key)) : -1;
            } else if (e.first >= 0) {
                e.first -= 1;  // the `**`
            }
            elements.push_back(e);
        }
    } else {
        for (py::handle element : qm::attr(node, QM_NAME("elts"))) elements.push_back(element_of(element));
    }
    return exploded(printer, state, node, py::object(), open, close, elements, open_index);
}

// ---- Headers of compound statements ------------------------------------------------------------------

bool is_elif(py::handle node) {
    return is_kind(node, "If") && has_tokens(node) && qm::text_equals(tokens::string(first_token(node)), "elif");
}

// The header printed anew: decorators, keyword, the header's expressions and the ':'. Null for a kind
// without a header printer of its own.
py::object render_header(py::handle printer, py::handle node) {
    std::string out;
    auto text = [&](py::handle part) { return py::str(render(printer, part)).cast<std::string>(); };
    auto decorators = [&]() {
        py::object decorators = qm::attr_or(node, QM_NAME("decorators"), py::none());
        if (decorators.is_none()) return;
        for (py::handle decorator : qm::attr(decorators, QM_NAME("nodes"))) out += "@" + text(decorator) + "\n";
    };
    if (is_kind(node, "If")) {
        out = std::string(is_elif(node) ? "elif " : "if ") + text(qm::attr(node, QM_NAME("test"))) + ":";
    } else if (is_kind(node, "While")) {
        out = "while " + text(qm::attr(node, QM_NAME("test"))) + ":";
    } else if (is_kind(node, "For")) {
        out = std::string(is_kind(node, "AsyncFor") ? "async for " : "for ") + text(qm::attr(node, QM_NAME("target"))) +
              " in " + text(qm::attr(node, QM_NAME("iter"))) + ":";
    } else if (is_kind(node, "With")) {
        std::string items;
        for (py::handle item : qm::attr(node, QM_NAME("items"))) {
            if (!items.empty()) items += ", ";
            items += text(item[py::int_(0)]);
            if (!py::object(item[py::int_(1)]).is_none()) items += " as " + text(item[py::int_(1)]);
        }
        out = std::string(is_kind(node, "AsyncWith") ? "async with " : "with ") + items + ":";
    } else if (is_kind(node, "FunctionDef")) {
        decorators();
        out += std::string(is_kind(node, "AsyncFunctionDef") ? "async def " : "def ") +
               py::str(qm::attr(node, QM_NAME("name"))).cast<std::string>() + "(" +
               text(qm::attr(node, QM_NAME("args"))) + ")";
        py::object returns = qm::attr_or(node, QM_NAME("returns"), py::none());
        if (!returns.is_none()) out += " -> " + text(returns);
        out += ":";
    } else if (is_kind(node, "ClassDef")) {
        decorators();
        py::list parts;
        for (py::handle base : qm::attr(node, QM_NAME("bases"))) parts.append(render(printer, base));
        for (py::handle keyword : qm::attr_or(node, QM_NAME("keywords"), py::list())) parts.append(render(printer, keyword));
        out += "class " + py::str(qm::attr(node, QM_NAME("name"))).cast<std::string>();
        if (py::len(parts)) out += "(" + py::str(", ").attr("join")(parts).cast<std::string>() + ")";
        out += ":";
    } else if (is_kind(node, "ExceptHandler")) {
        out = "except";
        py::object kind = qm::attr(node, QM_NAME("type")), name = qm::attr(node, QM_NAME("name"));
        if (!kind.is_none()) out += " " + text(kind);
        if (!name.is_none()) out += " as " + text(name);
        out += ":";
    } else {
        return py::object();
    }
    return py::str(out);
}

// ---- Units: the stretches of source a change replaces ------------------------------------------------

// The comment tokens from `from` to `to` that nothing printed, as lines of their own.
std::vector<py::str> unprinted_comments(PrintState &state, Py_ssize_t from, Py_ssize_t to) {
    std::vector<py::str> found;
    for (Py_ssize_t i = std::max<Py_ssize_t>(from, 0); i <= to && i < static_cast<Py_ssize_t>(state.tokens.size()); ++i) {
        if (tokens::type(state.tokens[i]) != tokens::COMMENT() || state.consumed.count(i)) continue;
        state.consumed.insert(i);
        found.push_back(tokens::string(state.tokens[i]));
    }
    return found;
}

py::str lifted(const std::vector<py::str> &comments, py::str indentation, py::str text) {
    std::string out;
    for (const py::str &c : comments) out += c.cast<std::string>() + "\n" + indentation.cast<std::string>();
    return py::str(out) + text;
}

// One changed statement, or the changed header of a compound statement, printed anew with the comments
// of its stretch kept: beside their node where the new text has a place for them, else on lines of
// their own above it (indented by `indentation`). The text starts where the statement's first token
// does; with `header` it ends with the header's ':'.
py::str render_unit(py::handle printer, PrintState &state, py::handle node, bool header, py::str indentation) {
    Py_ssize_t from = tokens::index(first_token(node));
    Py_ssize_t to = header ? tokens::index(header_colon(state.atok, node)) : tokens::index(last_token(node));
    std::unordered_set<Py_ssize_t> before = state.consumed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        state.explode = attempt == 0;
        py::object text = header ? render_header(printer, node) : py::object(render(printer, node));
        if (!text) {  // a header without a printer of its own: kept as it is
            Py_ssize_t end = tokens::endpos(header_colon(state.atok, node));
            consume_comments(state, from, to);
            return text_slice(state.text, tokens::startpos(first_token(node)), end);
        }
        std::vector<py::str> comments = unprinted_comments(state, from, to);
        py::str result = lifted(comments, indentation, py::str(text));
        py::str check = lifted(comments, py::str(""), py::str(text));
        if (header) {
            if (is_elif(node)) check = py::str(check).attr("replace")("elif ", "if ", 1);
            check = check + py::str("\n    pass");
        }
        if (attempt == 1 || parses(check)) {
            state.explode = true;
            return result;
        }
        state.consumed = before;
    }
    return py::str("");  // not reached
}

struct Edit {
    Py_ssize_t start, end;
    py::str text;
    size_t order;
};

py::str line_indentation(PrintState &state, py::handle node) { return indentation_of_line(state, first_token(node)); }

// The offset just before the line break that ends the line holding `token`'s end.
Py_ssize_t end_of_line(PrintState &state, py::handle token) {
    Py_ssize_t at = PyUnicode_FindChar(state.text.ptr(), '\n', tokens::endpos(token), PY_SSIZE_T_MAX, 1);
    if (at == -2) throw py::error_already_set();
    return at < 0 ? PyUnicode_GetLength(state.text.ptr()) : at;
}

Py_ssize_t start_of_line(PrintState &state, Py_ssize_t offset) {
    Py_ssize_t at = offset > 0 ? PyUnicode_FindChar(state.text.ptr(), '\n', 0, offset, -1) : -1;
    if (at == -2) throw py::error_already_set();
    return at + 1;
}

// Offset of the start of line `line` (1-based) of the source text.
Py_ssize_t offset_of_line(PrintState &state, long line) {
    Py_ssize_t offset = 0;
    for (long current = 1; current < line; ++current) {
        Py_ssize_t at = PyUnicode_FindChar(state.text.ptr(), '\n', offset, PY_SSIZE_T_MAX, 1);
        if (at < 0) return PyUnicode_GetLength(state.text.ptr());
        offset = at + 1;
    }
    return offset;
}

void collect_statement_edits(py::handle printer, PrintState &state, py::handle node, std::vector<Edit> &edits);

// The edits of one block: its changed statements, the statements fixers added (after the statement
// before them) and the statements they removed (their comments stay).
void collect_block_edits(py::handle printer, PrintState &state, py::handle owner, py::handle statements,
                         py::handle twin_statements, std::vector<Edit> &edits) {
    std::vector<py::object> present;
    for (py::handle statement : statements)
        if (!is_placeholder(state, statement)) present.push_back(py::reinterpret_borrow<py::object>(statement));

    py::set present_keys;
    for (size_t i = 0; i < present.size(); ++i) {
        py::object statement = present[i];
        if (has_tokens(statement)) {
            present_keys.add(node_key(statement));
            collect_statement_edits(printer, state, statement, edits);
            continue;
        }
        py::object previous, next;
        for (size_t j = i; j-- > 0;)
            if (has_tokens(present[j])) { previous = present[j]; break; }
        for (size_t j = i + 1; j < present.size(); ++j)
            if (has_tokens(present[j])) { next = present[j]; break; }
        py::str text = render(printer, statement);
        if (previous) {
            py::str indentation = line_indentation(state, previous);
            text = py::str(text).attr("replace")("\n", py::str("\n") + indentation);
            Py_ssize_t at = end_of_line(state, last_token(previous));
            edits.push_back({at, at, py::str("\n") + indentation + text, edits.size()});
        } else if (next) {
            py::str indentation = line_indentation(state, next);
            text = py::str(text).attr("replace")("\n", py::str("\n") + indentation);
            Py_ssize_t at = start_of_line(state, tokens::startpos(first_token(next)));
            edits.push_back({at, at, indentation + text + py::str("\n"), edits.size()});
        } else {
            Py_ssize_t at = is_kind(owner, "Module") ? PyUnicode_GetLength(state.text.ptr())
                                                    : end_of_line(state, last_token(owner));
            py::str lead = at > 0 && PyUnicode_ReadChar(state.text.ptr(), at - 1) != '\n' ? py::str("\n") : py::str("");
            edits.push_back({at, at, lead + text + py::str("\n"), edits.size()});
        }
    }

    if (twin_statements.is_none()) return;
    for (py::handle gone : twin_statements) {
        py::object key = node_key(gone);
        if (key.is_none() || present_keys.contains(key)) continue;
        long first = qm::attr(gone, QM_NAME("fromlineno")).cast<long>();
        long last = qm::attr(gone, QM_NAME("tolineno")).cast<long>();
        Py_ssize_t start = offset_of_line(state, first), end = offset_of_line(state, last + 1);
        std::string kept;
        for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(state.tokens.size()); ++i) {
            py::handle token = state.tokens[i];
            if (tokens::type(token) != tokens::COMMENT()) continue;
            long line = tokens::start_line(token);
            if (line < first || line > last) continue;
            state.consumed.insert(i);
            kept += indentation_of_line(state, token).cast<std::string>() + tokens::string(token).cast<std::string>() + "\n";
        }
        if (present.empty() && !is_kind(owner, "Module")) kept += "pass\n";
        edits.push_back({start, end, py::str(kept), edits.size()});
    }
}

void collect_statement_edits(py::handle printer, PrintState &state, py::handle node, std::vector<Edit> &edits) {
    if (unchanged(state, node)) return;
    py::object twin = pristine_of(state, node);
    if (!is_compound_statement(node)) {
        Py_ssize_t start = tokens::startpos(first_token(node)), end = tokens::endpos(last_token(node));
        edits.push_back({start, end, render_unit(printer, state, node, false, line_indentation(state, node)), edits.size()});
        return;
    }
    py::object colon = header_colon(state.atok, node);
    if (!colon) {
        Py_ssize_t start = tokens::startpos(first_token(node)), end = tokens::endpos(last_token(node));
        edits.push_back({start, end, render_unit(printer, state, node, false, line_indentation(state, node)), edits.size()});
        return;
    }
    if (!header_unchanged(state, node))
        edits.push_back({tokens::startpos(first_token(node)), tokens::endpos(colon),
                         render_unit(printer, state, node, true, line_indentation(state, node)), edits.size()});
    for (const char *field : STATEMENT_LIST_FIELDS) {
        py::object statements = qm::attr_or(node, py::str(field), py::none());
        if (!py::isinstance<py::list>(statements)) continue;
        py::object twin_statements = twin ? qm::attr_or(twin, py::str(field), py::none()) : py::none();
        collect_block_edits(printer, state, node, statements, twin_statements, edits);
    }
}

// The source of a module or compound statement with the edits of its changed parts applied.
py::str splice(py::handle printer, PrintState &state, py::handle node) {
    bool module = is_kind(node, "Module");
    Py_ssize_t start = module ? 0 : tokens::startpos(first_token(node));
    Py_ssize_t end = module ? PyUnicode_GetLength(state.text.ptr()) : tokens::endpos(last_token(node));
    std::vector<Edit> edits;
    if (module)
        collect_block_edits(printer, state, node, qm::attr(node, QM_NAME("body")),
                            qm::attr(state.pristine["module"], QM_NAME("body")), edits);
    else
        collect_statement_edits(printer, state, node, edits);
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.start != b.start ? a.start < b.start : a.order < b.order; });
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> replaced;
    py::list pieces;
    Py_ssize_t at = start;
    for (const Edit &edit : edits) {
        if (edit.start < at || edit.end > end) continue;
        pieces.append(text_slice(state.text, at, edit.start));
        pieces.append(edit.text);
        replaced.push_back({edit.start, edit.end});
        at = edit.end;
    }
    pieces.append(text_slice(state.text, at, end));
    // Comments in the stretches kept as they are are printed with them.
    Py_ssize_t count = static_cast<Py_ssize_t>(state.tokens.size());
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::handle token = state.tokens[i];
        if (tokens::type(token) != tokens::COMMENT()) continue;
        Py_ssize_t pos = tokens::startpos(token);
        if (pos < start || pos >= end) continue;
        bool inside = false;
        for (auto &range : replaced)
            if (pos >= range.first && pos < range.second) inside = true;
        if (!inside) state.consumed.insert(i);
    }
    return py::str("").attr("join")(pieces);
}

// ---- The printer -------------------------------------------------------------------------------------

py::object handle_comment_suffix(py::object func, py::object self, py::object node) {
    PrintState &state = state_of(self);
    py::object lineno = qm::attr_or(node, QM_NAME("lineno"), py::none());
    if (state.extra_line_map.contains(lineno) && !has_tokens(node)) return func(node);
    if (!has_tokens(node)) return func(node);
    if (is_kind(node, "Module") || is_compound_statement(node)) return splice(self, state, node);
    if (unchanged(state, node)) {
        py::str text = own_text(state, node);
        bool statement = qm::truthy(qm::attr_or(node, QM_NAME("is_statement"), py::bool_(false)));
        if (statement || stands_alone(text)) {
            consume_comments(state, tokens::index(first_token(node)), tokens::index(last_token(node)));
            return text;
        }
    }
    py::object bracketed = render_bracketed(self, state, node);
    if (bracketed) return bracketed;
    return func(node).attr("strip")();
}

py::object with_comment_decorator(py::object self, py::object func) {
    py::cpp_function suffix(
        [func](py::object self, py::object node) { return handle_comment_suffix(func, self, node); },
        py::name("handle_comment_suffix"), py::arg("self"), py::arg("node"));
    return QM_IMPORT("functools", "partial")(suffix, self);
}

// astroid keeps the printer in `astroid.as_string` in older releases, in `astroid.nodes.as_string` in
// newer ones.
py::object printer_base() {
    try {
        return py::module_::import("astroid.as_string").attr("AsStringVisitor");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_AttributeError) && !e.matches(PyExc_ModuleNotFoundError)) throw;
    }
    return py::module_::import("astroid.nodes.as_string").attr("AsStringVisitor");
}

py::object init_printer_class(py::module_ &m) {
    py::object base = printer_base();
    py::dict ns;
    ns["__doc__"] = "Visitor to render an Astroid node as a valid python code string";
    ns["__init__"] = qm::init(
        [base](py::object self, py::object atok, py::args args, py::kwargs kwargs) {
            py::setattr(self, QM_NAME("atok"), atok);
            auto *state = new PrintState();
            state->atok = atok;
            state->tokens = qm::attr(atok, QM_NAME("tokens"));
            state->text = qm::attr(atok, QM_NAME("text"));
            state->extra_line_map = qm::attr_or(atok, QM_NAME("extra_line_map"), py::dict());
            state->pristine = pristine_index(atok);
            py::capsule capsule(state, [](void *p) { delete static_cast<PrintState *>(p); });
            py::setattr(self, QM_NAME("_quillmend_state"), capsule);
            base.attr("__init__")(self, *args, **kwargs);
        },
        py::arg("self"), py::arg("atok"));
    ns["__getattribute__"] = qm::method(
        "__getattribute__",
        [](py::object self, py::str name) -> py::object {
            PyObject *found = PyObject_GenericGetAttr(self.ptr(), name.ptr());
            if (!found) throw py::error_already_set();
            auto value = py::reinterpret_steal<py::object>(found);
            if (!py::cast<bool>(name.attr("startswith")("visit_"))) return value;
            return qm::attr(self, QM_NAME("with_comment_decorator"))(value);
        },
        py::arg("self"), py::arg("name"));
    ns["visit_call"] = qm::method(
        "visit_call",
        [base](py::object self, py::object node) -> py::object {
            py::object extra_line_map = qm::attr(qm::attr(self, QM_NAME("atok")), QM_NAME("extra_line_map"));
            py::object lineno = qm::attr(node, QM_NAME("lineno"));
            if (extra_line_map.contains(lineno)) return extra_line_map[lineno];
            return base.attr("visit_call")(self, node);
        },
        py::arg("self"), py::arg("node"));
    ns["with_comment_decorator"] =
        qm::method("with_comment_decorator", &with_comment_decorator, py::arg("self"), py::arg("func"));
    return qm::make_class(m, "CommentAwareAsStringVisitor", py::make_tuple(base), ns);
}

// The comment that directly follows the node's last token on the same line.
py::object comment_after(PrintState &state, py::handle node) {
    Py_ssize_t next = tokens::index(last_token(node)) + 1;
    if (next >= static_cast<Py_ssize_t>(state.tokens.size())) return py::object();
    py::handle token = state.tokens[next];
    if (tokens::type(token) != tokens::COMMENT() || state.consumed.count(next)) return py::object();
    if (tokens::start_line(token) != tokens::end_line(last_token(node))) return py::object();
    state.consumed.insert(next);
    return tokens::string(token);
}

py::object printer_class(py::module_ m) { return m.attr("CommentAwareAsStringVisitor"); }

}  // namespace

// A statement printed with the comments of its stretch: the node's own text (reprinted where changed),
// the comments inside it, and the comment at the end of its last line.
py::str statement_as_string(py::module_ m, py::object atok, py::object node, bool header) {
    py::object printer = printer_class(m)("indent"_a = "    ", "atok"_a = atok);
    PrintState &state = state_of(printer);
    py::str text;
    if (header) {
        py::object colon = header_colon(atok, node);
        if (header_unchanged(state, node)) {
            text = text_slice(state.text, tokens::startpos(first_token(node)), tokens::endpos(colon));
            consume_comments(state, tokens::index(first_token(node)), tokens::index(colon));
        } else {
            text = render_unit(printer, state, node, true, py::str(""));
        }
        Py_ssize_t next = tokens::index(colon) + 1;
        if (next < static_cast<Py_ssize_t>(state.tokens.size()) && tokens::type(state.tokens[next]) == tokens::COMMENT() &&
            tokens::start_line(state.tokens[next]) == tokens::end_line(colon))
            text = text + py::str("  ") + tokens::string(state.tokens[next]);
        return text;
    }
    if (has_tokens(node) && !is_kind(node, "Module") && !is_compound_statement(node) && !unchanged(state, node))
        text = render_unit(printer, state, node, false, py::str(""));
    else
        text = printer(node);
    if (has_tokens(node) && !is_kind(node, "Module")) {
        py::object comment = comment_after(state, node);
        if (comment) text = text + py::str("  ") + comment;
    }
    return text;
}

void init_printer(py::module_ &m) {
    init_printer_class(m);
    py::module_ module = m;
    qm::def(
        m, "node_as_string",
        [module](py::object atok, py::object node) -> py::object {
            py::str text = statement_as_string(module, atok, node, false);
            return text.attr("rstrip")().attr("lstrip")("\n");
        },
        py::arg("atok"), py::arg("node"));
}

}  // namespace suggest
