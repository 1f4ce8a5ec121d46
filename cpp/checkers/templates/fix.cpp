// The fix for hard-coded static URLs: in a piece of template text, attribute values under STATIC_URL
// become Django's static tag. The values are found with the HTML tokenizer; the rewriting is plain text
// replacement in the text that was handed in.
#include "fixes.hpp"
#include "templates.hpp"

#include <unordered_set>

namespace templates {
namespace {
using namespace pybind11::literals;

// ---- Collecting the values -------------------------------------------------------------------------

void mutator_init(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("results") = py::list();
    QM_IMPORT("html.parser", "HTMLParser").attr("__init__")(self, *args, **kwargs);
}

// Every valued `src`, whatever it holds: only values under STATIC_URL are rewritten later.
void collect_src(py::object self, py::object attrs) {
    py::list results = self.attr("results");
    for (py::handle pair : attrs) {
        py::object value = pair[py::int_(1)];
        if (py::object(pair[py::int_(0)]).equal(py::str("src")) && !value.is_none()) results.append(value);
    }
}

// A `link` href written as a root-relative path.
void collect_link(py::object self, py::object attrs) {
    py::list results = self.attr("results");
    for (py::handle pair : attrs) {
        py::object value = pair[py::int_(1)];
        if (!py::object(pair[py::int_(0)]).equal(py::str("href")) || !PyUnicode_Check(value.ptr())) continue;
        if (PyUnicode_GetLength(value.ptr()) > 0 && PyUnicode_ReadChar(value.ptr(), 0) == '/') results.append(value);
    }
}

// ---- Rewriting ---------------------------------------------------------------------------------------

py::object substring(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject *piece = PyUnicode_Substring(text.ptr(), start, end);
    if (!piece) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(piece);
}

// {% static "path" %}
py::object static_tag(py::handle path) {
    return py::str("{% static \"") + py::reinterpret_borrow<py::object>(path) + py::str("\" %}");
}

// The values to rewrite, each with what takes its place together with its quotes: the static tag of
// the path under STATIC_URL, between single quotes. Only a value under STATIC_URL names a static
// file: the URL is its prefix, and the path is the rest (the URL is not removed from the middle of the
// value as well).
py::dict static_tag_replacements(py::handle values, py::handle static_url) {
    py::dict replacements;
    for (py::handle value : values) {
        if (!PyUnicode_Check(value.ptr()) || !PyUnicode_Check(static_url.ptr()) ||
            PyUnicode_GetLength(value.ptr()) == 0 || replacements.contains(value) ||
            !py::reinterpret_borrow<py::object>(value).attr("startswith")(static_url).cast<bool>())
            continue;
        py::object path = substring(value, PyUnicode_GetLength(static_url.ptr()), PyUnicode_GetLength(value.ptr()));
        replacements[value] = py::str("'") + static_tag(path) + py::str("'");
    }
    return replacements;
}

// The text with every quoted value of its own that `replacements` holds (the text between an opening
// quote and the next quote of the same kind) replaced, quotes included, left to right in one pass. An
// occurrence that is not a quoted value of its own (unquoted, part of a longer value, at an edge of the
// text) is left as it is: there are no quotes to take the place of, and cutting a character on either
// side would damage the text. What a replacement wrote is never looked into again.
py::object replace_quoted_values(py::object html, const py::dict &replacements) {
    std::unordered_set<Py_ssize_t> lengths;  // only a stretch of one of these lengths can be a value
    for (auto item : replacements) lengths.insert(PyUnicode_GetLength(item.first.ptr()));
    PyObject *text = html.ptr();
    Py_ssize_t size = PyUnicode_GetLength(text), at = 0, copied = 0;
    int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    py::list pieces;
    while (at < size) {
        Py_UCS4 quote = PyUnicode_READ(kind, data, at);
        if (quote != '"' && quote != '\'') {
            ++at;
            continue;
        }
        Py_ssize_t closing = PyUnicode_FindChar(text, quote, at + 1, size, 1);
        if (closing == -2) throw py::error_already_set();
        if (closing >= 0 && lengths.count(closing - at - 1)) {
            py::object value = substring(html, at + 1, closing);
            PyObject *replacement = PyDict_GetItemWithError(replacements.ptr(), value.ptr());
            if (!replacement && PyErr_Occurred()) throw py::error_already_set();
            if (replacement) {
                pieces.append(substring(html, copied, at));
                pieces.append(py::reinterpret_borrow<py::object>(replacement));
                copied = at = closing + 1;
                continue;
            }
        }
        ++at;
    }
    if (copied == 0) return html;
    pieces.append(substring(html, copied, size));
    return py::str("").attr("join")(pieces);
}

py::object hard_coded_static_url_to_static_tag(py::object mutator_class, py::object html, py::object visitor) {
    if (!PyUnicode_Check(html.ptr())) qm::raise(PyExc_TypeError, "the template text must be a str");
    py::object mutator = mutator_class();
    mutator.attr("feed")(html);  // never closed: a start tag unfinished within the text is not reported
    py::list values(mutator.attr("results"));
    if (values.empty()) return html;
    py::dict replacements = static_tag_replacements(values, visitor.attr("settings")["STATIC_URL"]);
    if (replacements.empty()) return html;
    return replace_quoted_values(html, replacements);
}

// ---- Visitor -----------------------------------------------------------------------------------------

void visitor_init(py::object self, py::object settings) {
    self.attr("mutators") = py::list();
    self.attr("settings") = settings;
}

py::object visit(py::object self, py::object html) {
    for (py::handle mutator : py::list(self.attr("mutators"))) html = mutator("html"_a = html, "visitor"_a = self);
    return html;
}

// The Visitor of build_transformer_visitor, and a requested text fix added to it.
py::object new_visitor(py::module_ &m, py::handle settings) { return m.attr("Visitor")("settings"_a = settings); }

void add_text_fix(py::module_ &m, py::handle visitor, const qm::FixRow &row, py::handle) {
    visitor.attr("mutators").attr("append")(m.attr(row.fixer));
}

py::object make_mutators(py::module_ &m) {
    py::dict base_ns;
    base_ns["__doc__"] =
        "HTML tokenizer that dispatches each start tag to the hook visit_<tag>; the hooks collect attribute "
        "values into results.";
    base_ns["__init__"] = qm::init(&mutator_init, py::arg("self"));
    base_ns["handle_starttag"] =
        qm::method("handle_starttag", &dispatch_starttag, py::arg("self"), py::arg("tag"), py::arg("attrs"));
    py::object base =
        qm::make_class(m, "BaseHTMLMutator", py::make_tuple(QM_IMPORT("html.parser", "HTMLParser")), base_ns);

    py::dict ns;
    ns["__doc__"] = "Collects the src values of resource elements and the root-relative href values of link.";
    py::object src_hook =
        qm::method("visit_element_with_src", &collect_src, py::arg("self"), py::arg("attrs"));
    ns["visit_element_with_src"] = src_hook;
    ns["visit_link"] = qm::method("visit_link", &collect_link, py::arg("self"), py::arg("attrs"));
    for (const char *name : SRC_HOOK_NAMES) ns[name] = src_hook;
    return qm::make_class(m, "HardCodedStaticUrlToStaticTagHTMLMutator", py::make_tuple(base), ns);
}

}  // namespace

void init_fix(py::module_ &m) {
    py::object mutator_class = make_mutators(m);

    py::dict ns;
    ns["__doc__"] = "Runs the chosen text fixes over a piece of template text, one after the other.";
    ns["__init__"] = qm::init(&visitor_init, py::arg("self"), py::arg("settings"));
    ns["visit"] = qm::method("visit", &visit, py::arg("self"), py::arg("html"));
    qm::make_class(m, "Visitor", py::make_tuple(QM_IMPORT("builtins", "object")), ns);

    qm::def(
        m, STATIC_URL_FIX.fixer,
        [mutator_class](py::object html, py::object visitor) {
            return hard_coded_static_url_to_static_tag(mutator_class, html, visitor);
        },
        py::arg("html"), py::arg("visitor"));

    qm::def_transformer_visitor(m, FIXES, "A Visitor running the template text fixes of the requested message ids.",
                                {qm::FixSelection::by_id_text, "settings", py::object(), &new_visitor, &add_text_fix});
}

}  // namespace templates
