// Nodes printed anew where the source had comments: lists, tuples, sets, dicts and calls whose brackets
// hold comments or blank lines of their own are printed one element a line with each comment and blank
// line beside its element, and the headers of compound statements (decorators, keyword, expressions,
// ':') have a printer of their own.
#include "printing.hpp"

namespace suggest {
namespace printing {
using namespace pybind11::literals;

struct Element {
    py::object node;           // the element, or the value of a `**` entry
    py::object key;            // a dict entry's key, null for `**` entries and other elements
    bool spread = false;       // a `**` dict entry
    Py_ssize_t first = -1, last = -1;  // token indexes, -1 for a node a fixer made
    // Comments beside the element; an empty text is a blank line of the source.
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

// A fixer that makes a node may give it the token marks of the node it stands in for (the whole
// call, say): only an element whose marks lie inside the brackets and that has a twin in the
// untouched parse, or stands for a node of the source of another kind (`qs.exists()` in place of
// `qs.count() > 0`), has a stretch of source of its own.
void forget_borrowed_marks(PrintState &state, std::vector<Element> &elements, Py_ssize_t open_index,
                           Py_ssize_t close_index) {
    for (Element &e : elements) {
        if (e.first < 0) continue;
        bool inside = open_index < e.first && e.last < close_index;
        bool own = pristine_of(state, e.node) || stands_for_source(state, e.node);
        if (!inside || !own) e.first = e.last = -1;
    }
}

// A line break token that stands on an otherwise empty line.
bool is_blank_line(py::handle token) {
    if (tokens::type(token) != tokens::NL()) return false;
    py::str line = py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(token.ptr(), 4));
    return py::len(line.attr("strip")()) == 0;
}

// The source closes the brackets with a comma after the last element: the formatter then keeps one
// element a line, and so must the reprinted node (a one-element tuple's comma is its syntax, not a
// wish for that layout).
bool has_magic_trailing_comma(PrintState &state, py::handle node, const char *close,
                              const std::vector<Element> &elements) {
    if (elements.empty() || (is_kind(node, "Tuple") && elements.size() == 1)) return false;
    Py_ssize_t closing = tokens::index(last_token(node));
    if (closing <= 0 || !tokens::is_op(state.tokens[closing], close)) return false;
    Py_ssize_t previous = closing - 1;
    while (previous > 0 && (tokens::is_layout(state.tokens[previous]) ||
                            tokens::type(state.tokens[previous]) == tokens::COMMENT()))
        --previous;
    return tokens::is_op(state.tokens[previous], ",");
}

// The comments and blank lines that stand between the elements of a bracketed node (not inside one
// of them), each put back beside the element it belongs to: a comment at the end of an element's
// line follows that element, a comment or blank line on a line of its own goes before the next
// element (or after the last one), a comment right after the opening bracket stays there. The node
// is then printed one element a line, each followed by a comma, so that the formatter keeps the
// comments where they are. Null when there are no such comments or blank lines and the source did
// not end the elements with a comma either.
py::object exploded(py::handle printer, PrintState &state, py::handle node, py::object head, const char *open,
                    const char *close, std::vector<Element> &elements, Py_ssize_t open_index) {
    Py_ssize_t from = open_index + 1, to = tokens::index(last_token(node)) - 1;
    forget_borrowed_marks(state, elements, open_index, to + 1);
    std::vector<Py_ssize_t> loose;
    for (Py_ssize_t i = from; i <= to; ++i) {
        py::handle token = state.tokens[i];
        bool comment = tokens::type(token) == tokens::COMMENT() && !state.consumed.count(i);
        if (!comment && !is_blank_line(token)) continue;
        bool inside = false;
        for (const Element &e : elements)
            if (e.first >= 0 && i >= e.first && i <= e.last) inside = true;
        if (!inside) loose.push_back(i);
    }
    if (loose.empty() && !has_magic_trailing_comma(state, node, close, elements)) return py::object();

    std::vector<py::str> opening, dangling;
    for (Py_ssize_t i : loose) {
        py::handle token = state.tokens[i];
        bool blank = tokens::type(token) != tokens::COMMENT();
        Py_ssize_t previous = i - 1;
        while (previous >= 0 && tokens::is_layout(state.tokens[previous])) --previous;
        Py_ssize_t next = i + 1;
        while (next <= to && tokens::is_layout(state.tokens[next])) ++next;
        py::str text = blank ? py::str("") : tokens::string(token);
        bool same_line = !blank && previous >= 0 && tokens::end_line(state.tokens[previous]) == tokens::start_line(token);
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
        if (!blank) state.consumed.insert(i);
    }

    std::string out = head ? py::str(render(printer, head)).cast<std::string>() : std::string();
    out += open;
    for (size_t k = 0; k < opening.size(); ++k) out += (k == 0 ? "  " : "\n") + opening[k].cast<std::string>();
    out += "\n";
    auto own_lines = [&out](const std::vector<py::str> &lines) {
        for (const py::str &line : lines) out += line.cast<std::string>() + "\n";
    };
    for (Element &e : elements) {
        own_lines(e.leading);
        std::string text = e.spread ? "**" + py::str(render(printer, e.node)).cast<std::string>()
                           : e.key    ? py::str(render(printer, e.key)).cast<std::string>() + ": " +
                                         py::str(render(printer, e.node)).cast<std::string>()
                                      : py::str(render(printer, e.node)).cast<std::string>();
        out += text + ",";
        for (size_t k = 0; k < e.trailing.size(); ++k) out += (k == 0 ? "  " : "\n") + e.trailing[k].cast<std::string>();
        out += "\n";
    }
    own_lines(dangling);
    out += close;
    return py::str(out);
}

// Lists, tuples, sets, dicts and calls whose brackets hold comments or blank lines of their own.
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

// The header printed anew: decorators, keyword, the header's expressions and the ':'; the lines after
// a decorator start with `indentation`. Null for a kind without a header printer of its own.
py::object render_header(py::handle printer, py::handle node, const std::string &indentation) {
    std::string out;
    auto text = [&](py::handle part) { return py::str(render(printer, part)).cast<std::string>(); };
    auto decorators = [&]() {
        py::object decorators = qm::attr_or(node, QM_NAME("decorators"), py::none());
        if (decorators.is_none()) return;
        for (py::handle decorator : qm::attr(decorators, QM_NAME("nodes"))) out += "@" + text(decorator) + "\n" + indentation;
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

}  // namespace printing
}  // namespace suggest
