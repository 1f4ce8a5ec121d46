// The fix dispatch for one flagged statement: the fix registries of every rule module whose fixable
// ids are flagged on the line run on the statement, in the order of checkers::STATEMENT_FIXING_MODULES,
// then the settings module's; the statement comes back with its line range and new text when its
// source changed.
#include "suggestions.hpp"
#include "suggest.hpp"

#include "checkers/fixing_modules.hpp"
#include "checkers/settings/fixes.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

namespace suggest {
namespace {

bool meets(py::handle message_ids, py::handle fixable_ids) {
    for (py::handle id : fixable_ids)
        if (contains(message_ids, id)) return true;
    return false;
}

// The blocks of a compound statement, set aside while only its header is fixed: a flagged `if`,
// `for` or `def` line asks for its own line, not for every statement below it.
class BlocksSetAside {
   public:
    explicit BlocksSetAside(py::handle node, bool active) : node_(py::reinterpret_borrow<py::object>(node)) {
        if (!active) return;
        for (const char *field : {"body", "orelse", "handlers", "finalbody", "cases"}) {
            py::object value = qm::attr_or(node_, py::str(field), py::none());
            if (!py::isinstance<py::list>(value)) continue;
            saved_.emplace_back(field, value);
            py::setattr(node_, py::str(field), py::list());
        }
    }
    ~BlocksSetAside() {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        for (auto &entry : saved_) PyObject_SetAttrString(node_.ptr(), entry.first, entry.second.ptr());
        PyErr_Clear();
        PyErr_Restore(type, value, trace);
    }
    BlocksSetAside(const BlocksSetAside &) = delete;
    BlocksSetAside &operator=(const BlocksSetAside &) = delete;

   private:
    py::object node_;
    std::vector<std::pair<const char *, py::object>> saved_;
};

// The plain printed text of what a fix of the statement may change: the whole statement, or the
// header of a compound statement.
py::object plain_text(py::handle node, bool header) {
    BlocksSetAside aside(node, header);
    return node.attr("as_string")();
}

// The fix passes made on one parsed file (its atok), so that a pass that would find nothing to change is
// not made: each flagged line inside one statement asks for the same pass over the whole statement, and
// a statement of many flagged lines would cost the square of their number (each pass prints and walks
// all of it). A pass of the same fixes over the same statement finds nothing once one has run and the
// tree has not changed since: the fixes are made once, and what they leave is not theirs to fix again.
// The tree counts as changed by a pass whose statement prints otherwise after it, that changed or added
// other statements (an import extended, code to add), that ran the settings fixes (they walk the whole
// module and add settings every time) or that failed half way.
class FixPasses {
   public:
    // Whether the fixes of `message_ids` already ran on the statement since the tree last changed.
    bool done(py::handle node, py::handle message_ids, py::handle settings_modpath) const {
        auto found = passes_.find(node.ptr());
        if (found == passes_.end()) return false;
        py::object ids = frozen(message_ids);
        for (const Pass &pass : found->second)
            if (pass.changes == changes_ && pass.message_ids.equal(ids) && pass.settings_modpath.equal(settings_modpath))
                return true;
        return false;
    }

    // Counts the tree as changed until the pass that starts now ends with `finished`.
    void starting() { ++changes_; }

    // A pass ended: `changed` tells whether it changed the tree.
    void finished(py::handle node, py::handle message_ids, py::handle settings_modpath, bool changed) {
        if (!changed) --changes_;
        std::vector<Pass> &passes = passes_[node.ptr()];
        py::object ids = frozen(message_ids);
        for (Pass &pass : passes)
            if (pass.message_ids.equal(ids) && pass.settings_modpath.equal(settings_modpath)) {
                pass.changes = changes_;
                return;
            }
        // The statement is kept alive, so that no later node takes its place in the map.
        passes.push_back({py::reinterpret_borrow<py::object>(node), ids,
                          py::reinterpret_borrow<py::object>(settings_modpath), changes_});
    }

   private:
    struct Pass {
        py::object node, message_ids, settings_modpath;
        long changes;  // how many passes had changed the tree when this one ran
    };

    static py::object frozen(py::handle message_ids) {
        PyObject *ids = PyFrozenSet_New(message_ids.ptr());
        if (!ids) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(ids);
    }

    long changes_ = 0;
    std::unordered_map<PyObject *, std::vector<Pass>> passes_;
};

// The passes made on the atok's tree, kept on the atok (which lives for one call). kept_on hands a value back
// read-only; this one is the file's own record, changed as its fixes run.
FixPasses &fix_passes(py::handle atok) {
    return const_cast<FixPasses &>(qm::kept_on<FixPasses>(atok, QM_NAME("fix_passes"), [] { return FixPasses(); }));
}

// The number of other statements a fix changed or added so far.
Py_ssize_t other_statements(py::handle tree) {
    Py_ssize_t count = 0;
    for (py::handle name : {QM_NAME("new_nodes"), QM_NAME("replace_other_nodes")}) {
        py::object listed = qm::attr_or(tree, name, py::none());
        if (!listed.is_none()) count += py::len(listed);
    }
    return count;
}

py::tuple no_change() { return py::make_tuple(py::none(), py::none(), py::none()); }

// The fixes of the flagged ids run on the statement; `changed` tells whether its text changed.
py::object fixed_statement(py::module_ m, py::object atok, py::object node, py::object message_ids,
                           py::object settings_modpath, bool &changed) {
    // The range comes from the tokens of the parsed text: the fixes below do not move it. It ends on
    // the line the statement's last token ends on, so that a text over several lines is replaced
    // whole; a compound statement's range is its header.
    std::pair<long, long> range = fix_line_range(atok, node);
    py::object start = py::int_(range.first), end = py::int_(range.second);
    bool header = is_compound_statement(node) && range.second < tokens::end_line(last_token(node));
    py::object code_before = plain_text(node, header);

    for (const checkers::FixingModule &rules : checkers::STATEMENT_FIXING_MODULES) {
        if (!meets(message_ids, rules.fixable_ids())) continue;
        py::object visitor = rules.build_transformer_visitor()(message_ids);
        BlocksSetAside aside(node, header);
        visitor.attr("visit")(node);
    }

    if (meets(message_ids, qm::peer::constants::TRANSFORMABLE_SETTINGS_RULES())) {
        for (const char *id : ::settings::REMOVE_NODE_IDS)
            if (contains(message_ids, py::str(id)))
                return qm::peer::settings::remove_node()("atok"_a = atok, "node"_a = node, "start"_a = start,
                                                         "end"_a = end);
        py::object visitor = qm::peer::settings::build_transformer_visitor()("message_ids"_a = message_ids,
                                                                             "settings_modpath"_a = settings_modpath);
        visitor.attr("visit")(node.attr("root")());
    }

    // The change is decided on astroid's plain rendering; the text handed back keeps the comments.
    py::object code_after = plain_text(node, header);
    if (code_after.equal(code_before)) return no_change();
    changed = true;
    py::object code = statement_as_string(m, atok, node, header);
    return py::make_tuple(start, end, code);
}

py::object get_suggestion_for_python(py::module_ m, py::object atok, py::object node, py::object message_ids,
                                     py::object settings_modpath) {
    FixPasses &passes = fix_passes(atok);
    bool settings = meets(message_ids, qm::peer::constants::TRANSFORMABLE_SETTINGS_RULES());
    if (!settings && passes.done(node, message_ids, settings_modpath)) return no_change();
    passes.starting();
    py::object tree = node.attr("root")();
    Py_ssize_t others = other_statements(tree);
    bool changed = false;
    py::object answer = fixed_statement(m, atok, node, message_ids, settings_modpath, changed);
    passes.finished(node, message_ids, settings_modpath,
                    changed || settings || other_statements(tree) != others);
    return answer;
}

}  // namespace

void init_dispatch(py::module_ &m) {
    qm::def(
        m, "get_suggestion_for_python",
        [m](py::object atok, py::object node, py::object message_ids, py::object settings_modpath) {
            return get_suggestion_for_python(m, atok, node, message_ids, settings_modpath);
        },
        py::arg("atok"), py::arg("node"), py::arg("message_ids"), py::arg("settings_modpath"),
        "Runs the fixes of the flagged ids on one statement: (start line, end line, new text) when its source "
        "changed, else three nones; for C4005 and C4015 the settings checker's own answer.");
}

}  // namespace suggest
