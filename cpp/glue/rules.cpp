#include "qm/rules.hpp"

#include "qm/qm.hpp"

#include <cctype>
#include <string>

namespace qm {

py::dict message_table(Rows<Message> messages) {
    py::handle context_string = peer::helpers::context_string();
    py::dict msgs;
    for (const Message &message : messages)
        msgs[message.id] = py::make_tuple(context_string(), message.symbol, message.description);
    return msgs;
}

py::object make_codes(py::module_ &module, Rows<Message> messages) {
    py::dict ns;
    for (const Message &message : messages) ns[message.id] = message.id;
    return make_class(module, "Codes", py::make_tuple(py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyBaseObject_Type))), ns);
}

py::tuple option_table(std::initializer_list<Option> options) {
    py::list table;
    for (const Option &option : options) {
        py::dict settings("default"_a = option.default_value, "type"_a = option.type,
                          "metavar"_a = option.metavar, "help"_a = option.help);
        table.append(py::make_tuple(option.name, settings));
    }
    return py::tuple(table);
}

py::object make_checker(py::module_ &module, const char *name, Rows<Message> messages, py::tuple options,
                        std::vector<std::pair<const char *, py::object>> hooks) {
    make_codes(module, messages);
    py::dict ns;
    ns["__implements__"] = QM_IMPORT("pylint.interfaces", "IAstroidChecker");
    ns["name"] = name;
    ns["msgs"] = message_table(messages);
    ns["options"] = options;
    for (auto &hook : hooks) ns[hook.first] = hook.second;
    return make_class(module, "Checker", py::make_tuple(QM_IMPORT("pylint.checkers", "BaseChecker")), ns);
}

py::object checker_option(py::handle checker, const char *attribute) {
    return attr(attr(attr(checker, QM_NAME("linter")), QM_NAME("config")), py::str(attribute));
}

void report(py::handle checker, const char *id, py::handle node, py::dict args) {
    attr(checker, QM_NAME("add_message"))(id, "node"_a = node, "args"_a = args);
}

void report(py::handle checker, const char *id, py::dict args) {
    attr(checker, QM_NAME("add_message"))(id, "args"_a = args);
}

py::object fix_predicate(py::handle module, const FixRow &row) {
    py::object detector = module.attr(row.detector);
    if (!row.field) return detector;
    py::str field(row.field);
    std::string name = std::string(row.field) + "_" + row.detector;
    return py::cpp_function(
        [field, detector](py::object node) -> py::object { return detector(attr_or(node, field, py::none())); },
        py::name(name.c_str()), py::arg("node"));
}

namespace {

// The outermost f-string (formatted literal) whose replacement fields hold `node`, or null.
py::object enclosing_formatted_string(py::handle node) {
    py::handle joined = QM_IMPORT("astroid.nodes", "JoinedStr");
    py::object found_literal;
    py::object current = attr_or(node, QM_NAME("parent"), py::none());
    while (!current.is_none() && !truthy(attr_or(current, QM_NAME("is_statement"), py::bool_(false)))) {
        if (is_instance(current, joined)) found_literal = current;
        current = attr_or(current, QM_NAME("parent"), py::none());
    }
    return found_literal;
}

// A literal's text split into its prefix (f, rb, ...), its quotes (one or three characters) and its body.
struct LiteralText {
    std::string prefix, quote, body;
};

LiteralText split_literal(const std::string &text) {
    size_t start = 0;
    while (start < text.size() && std::isalpha(static_cast<unsigned char>(text[start]))) ++start;
    bool triple = text.compare(start, 3, "\"\"\"") == 0 || text.compare(start, 3, "'''") == 0;
    size_t quote = triple ? 3 : 1;
    if (text.size() < start + 2 * quote) return {text.substr(0, start), "", ""};
    return {text.substr(0, start), text.substr(start, quote), text.substr(start + quote, text.size() - start - 2 * quote)};
}

// Before Python 3.12 the expressions of an f-string have no tokens of their own: the text of a fix
// inside one comes from printing the whole literal anew. That is sound when the literal, printed as it
// stands, reads as written: one literal (no implicit concatenation), an "f" prefix (not raw), the same
// body and the same kind of quotes (the quote character may differ, as with any literal the formatter
// normalises). A literal whose printing would change its escapes, its `=` fields or its parts keeps
// its fixes away. The answer is kept on the literal, found before the first fix inside it changes it.
bool prints_back_as_written(py::handle literal) {
    py::object known = attr_or(literal, QM_NAME("_quillmend_prints_back"), py::none());
    if (!known.is_none()) return truthy(known);
    bool same = false;
    py::object first = attr_or(literal, QM_NAME("first_token"), py::none());
    if (!first.is_none() && first.is(attr(literal, QM_NAME("last_token")))) {
        LiteralText written = split_literal(py::str(attr(first, QM_NAME("string"))));
        LiteralText printed = split_literal(py::str(attr(literal, QM_NAME("as_string"))()));
        same = (written.prefix == "f" || written.prefix == "F") && printed.prefix == "f" &&
               written.quote.size() == printed.quote.size() && written.body == printed.body;
    }
    py::setattr(literal, QM_NAME("_quillmend_prints_back"), py::bool_(same));
    return same;
}

// Where the node stands, for a warning: "line <n> of <file>".
std::string node_place(py::handle node) {
    py::object line = attr_or(node, QM_NAME("lineno"), py::none());
    py::object file = attr_or(attr(node, QM_NAME("root"))(), QM_NAME("file"), py::none());
    return "line " + py::str(line).cast<std::string>() + " of " + py::repr(file).cast<std::string>();
}

// `predicate`, declining (with a warning on the rule module's logger) a node inside an f-string that
// has no tokens of its own, unless its literal prints back as written.
py::object sound_in_formatted_strings(py::handle module, const FixRow &row, py::handle predicate) {
    py::object detect = py::reinterpret_borrow<py::object>(predicate);
    py::object logger = module_logger(module);
    std::string id = row.id;
    // The registration keeps the name of the predicate it runs.
    py::object name = attr_or(predicate, QM_NAME("__name__"), py::str(row.detector));
    return py::cpp_function(
        [detect, logger, id](py::object node) -> py::object {
            py::object answer = detect(node);
            if (!found(answer) || has_attr(node, QM_NAME("first_token"))) return answer;
            py::object literal = enclosing_formatted_string(node);
            if (!literal || prints_back_as_written(literal)) return answer;
            logger.attr("warning")(
                "Not fixing %s on %s: it stands inside an f-string that cannot be printed back as written.", id,
                node_place(node));
            return py::bool_(false);
        },
        py::name(py::str(name).cast<std::string>().c_str()), py::arg("node"));
}

}  // namespace

void register_fix(py::handle visitor, py::handle module, const FixRow &row, py::handle predicate) {
    py::object node_class = py::module_::import("astroid.nodes").attr(row.node_class);
    visitor.attr("register_transform")(node_class, module.attr(row.fixer),
                                       sound_in_formatted_strings(module, row, predicate));
}

py::list sorted_ids(py::handle message_ids) {
    py::list ids(py::reinterpret_borrow<py::object>(message_ids));
    ids.attr("sort")();
    return ids;
}

namespace {

py::object new_node_visitor(py::module_ &, py::handle) { return peer::helpers::NodeTransformVisitor()(); }

void add_node_fix(py::module_ &module, py::handle visitor, const FixRow &row, py::handle) {
    register_fix(visitor, module, row, fix_predicate(module, row));
}

py::list sorted_by_text(py::handle message_ids) {
    py::list ids(py::reinterpret_borrow<py::object>(message_ids));
    py::object key = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyUnicode_Type));
    ids.attr("sort")(py::arg("key") = key);
    return ids;
}

py::object make_transformer_visitor(py::module_ &module, py::handle message_ids, Rows<FixRow> rows,
                                    const VisitorRecipe &recipe, py::handle argument) {
    py::object visitor = recipe.make(module, argument);
    py::object codes = module.attr("Codes");
    if (recipe.selection == FixSelection::by_table) {
        for (const FixRow &row : rows)
            if (contains(message_ids, codes.attr(row.id))) recipe.add(module, visitor, row, argument);
        return visitor;
    }
    py::list ids = recipe.selection == FixSelection::by_id_text ? sorted_by_text(message_ids) : sorted_ids(message_ids);
    for (py::handle id : ids)
        for (const FixRow &row : rows)
            if (id.equal(codes.attr(row.id))) recipe.add(module, visitor, row, argument);
    return visitor;
}

}  // namespace

void def_transformer_visitor(py::module_ &module, Rows<FixRow> rows, const char *doc, VisitorRecipe recipe) {
    if (!recipe.make) recipe.make = new_node_visitor;
    if (!recipe.add) recipe.add = add_node_fix;
    py::module_ m = module;
    const char *name = "build_transformer_visitor";
    if (!recipe.argument) {
        m.def(
            name,
            [m, rows, recipe](py::object message_ids) mutable {
                return make_transformer_visitor(m, message_ids, rows, recipe, py::none());
            },
            py::arg("message_ids"), doc);
        return;
    }
    auto build = [m, rows, recipe](py::object message_ids, py::object argument) mutable {
        return make_transformer_visitor(m, message_ids, rows, recipe, argument);
    };
    if (recipe.default_value)
        m.def(name, build, py::arg("message_ids"), py::arg(recipe.argument) = recipe.default_value, doc);
    else
        m.def(name, build, py::arg("message_ids"), py::arg(recipe.argument), doc);
}

}  // namespace qm
