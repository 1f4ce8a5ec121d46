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
#include "printing.hpp"

#include <algorithm>
#include <string>
#include <utility>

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
// The token module's number for a kind, looked up on first use.
#define QM_TOKEN_KIND(name)                    \
    long name() {                              \
        static const long value = kind(#name); \
        return value;                          \
    }
QM_TOKEN_KIND(COMMENT)
QM_TOKEN_KIND(NL)
QM_TOKEN_KIND(NEWLINE)
QM_TOKEN_KIND(OP)
#undef QM_TOKEN_KIND

// Tokens that carry no code: comments, line breaks, indentation changes, the end marker.
bool is_layout(py::handle token) {
    long t = type(token);
    static const long INDENT = kind("INDENT"), DEDENT = kind("DEDENT"), ENDMARKER = kind("ENDMARKER");
    return t == COMMENT() || t == NL() || t == NEWLINE() || t == INDENT || t == DEDENT || t == ENDMARKER;
}

bool is_op(py::handle token, const char *text) { return type(token) == OP() && qm::text_equals(string(token), text); }

Py_ssize_t reading_start(py::handle atok, long line) {
    py::list all = qm::attr(atok, QM_NAME("tokens"));
    if (all.empty() || line <= 1) return 0;
    // asttokens bisects the tokens' offsets: the token at or before the position, or the last token
    // when the position comes before the first.
    Py_ssize_t at = index(qm::attr(atok, QM_NAME("get_token"))(line, 0));
    py::handle token = all[at];
    bool after = start_line(token) > line || (start_line(token) == line && start_col(token) > 0);
    return after ? 0 : at;
}

}  // namespace tokens

bool has_tokens(py::handle node) { return qm::has_attr(node, QM_NAME("first_token")); }
py::object first_token(py::handle node) { return qm::attr(node, QM_NAME("first_token")); }
py::object last_token(py::handle node) { return qm::attr(node, QM_NAME("last_token")); }

namespace printing {

bool is_node(py::handle value) { return qm::is_instance(value, QM_IMPORT("astroid.nodes", "NodeNG")); }
// isinstance(node, astroid.nodes.<name>), the classes looked up once and kept for the process.
bool is_kind(py::handle node, const char *name) {
    static auto *classes = new std::unordered_map<std::string, PyObject *>();
    auto found = classes->find(name);
    if (found == classes->end())
        found = classes->emplace(name, py::object(py::module_::import("astroid.nodes").attr(name)).release().ptr()).first;
    return qm::is_instance(node, found->second);
}

const char *const STATEMENT_LIST_FIELDS[5] = {"body", "orelse", "handlers", "finalbody", "cases"};

bool is_statement_list_field(const std::string &name) {
    for (const char *field : STATEMENT_LIST_FIELDS)
        if (name == std::string(field)) return true;
    return false;
}


PrintState &state_of(py::handle printer) {
    py::capsule capsule = qm::attr(printer, QM_NAME("_quillmend_state"));
    return *capsule.get_pointer<PrintState>();
}

}  // namespace printing

using namespace printing;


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
using namespace pybind11::literals;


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
