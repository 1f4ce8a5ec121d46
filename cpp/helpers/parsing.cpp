// Source parsing with token positions, placeholder statements for blank and comment lines, and the
// line-based lookups the fixers use.
#include "helpers.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace helpers {

py::object statement_of(py::handle node) {
    py::object current = py::reinterpret_borrow<py::object>(node);
    for (;;) {
        if (qm::is_instance(current, QM_IMPORT("astroid.nodes", "Module"))) return current;
        if (py::cast<bool>(qm::attr(current, QM_NAME("is_statement")))) return current;
        py::object parent = qm::attr(current, QM_NAME("parent"));
        if (parent.is_none()) return qm::attr(current, QM_NAME("statement"))();  // astroid's own failure
        current = parent;
    }
}

namespace {

py::object find_statement_by_line(py::handle tree, long line) {
    return py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.builder", "_find_statement_by_line"))(tree, line);
}

// The module, class or function that owns a line: the scope of the statement found on it, or on the
// nearest line above that has one. Line 0 is the module's own line.
py::object find_node_parent(py::object tree, long line) {
    for (long current = line; current >= 0; --current) {
        py::object node = find_statement_by_line(tree, current);
        if (!node.is_none()) return qm::attr(statement_of(node), QM_NAME("scope"))();
    }
    return tree;  // a negative line: nothing above it either
}

py::object find_node_by_position(py::object tree, long line) {
    py::object node = find_statement_by_line(tree, line);
    if (node.is_none()) return node;
    return statement_of(node);
}

// Append the node to the scope's body and keep the body ordered by line (stable: the new node
// comes after the nodes already on its line).
void append_in_line_order(py::object scope, py::object node, long line_number) {
    node.attr(QM_NAME("lineno")) = py::int_(line_number);
    qm::attr(scope, QM_NAME("_append_node"))(node);
    py::object key = py::module_::import("operator").attr("attrgetter")("lineno");
    qm::attr(scope, QM_NAME("body")).attr("sort")(py::arg("key") = key);
}

void add_node(py::object tree, py::object node, long line_number) {
    append_in_line_order(find_node_parent(tree, line_number), node, line_number);
}

constexpr long NO_LINE = -1;

// The line astroid's lookup of a line reads for a node (the `def` or `class` line of a definition),
// or NO_LINE when it has none.
long line_of(py::handle node) {
    bool definition = qm::is_instance(node, QM_IMPORT("astroid.nodes", "ClassDef")) ||
                      qm::is_instance(node, QM_IMPORT("astroid.nodes", "FunctionDef")) ||
                      qm::is_instance(node, QM_IMPORT("astroid.nodes", "MatchCase"));
    py::object line = qm::attr(node, definition ? QM_NAME("fromlineno") : QM_NAME("lineno"));
    return PyLong_Check(line.ptr()) ? line.cast<long>() : NO_LINE;
}

// The statement on a line for each of many review comments on one file: astroid's lookup walks the
// whole tree each time, which made those questions cost the file's size each. This lookup answers
// exactly as astroid's (the first node of a depth-first walk in child order whose line is the one
// asked for) but passes over subtrees that cannot hold the line. One walk up front records, for
// every node, the lowest and highest line found in its subtree (by the same line rule and the same
// child order). Nodes made from a text of their own (placeholders, the nodes a fix makes) carry line
// 1 inside, so a lookup of line 1 walks everything.
//
// A long block of statements (a module's, a class's) would still cost each lookup a pass over every
// statement in it. So for a node whose children end with its block (`body`), the walk records the
// block as it stands, and while the block holds the same statements in the same order, a lookup goes
// straight to those that can hold the line: from the first whose highest line reaches it, while a
// later one's lowest line does.
//
// The elements of a list, tuple or set, and the arguments of a call without keywords, written over
// many lines (one statement of thousands of lines) are such a block too.
//
// The tree may carry the fixes of earlier comments. A fix changes nodes within the statement it fixes
// and keeps their lines. A node it made is recorded when a lookup first meets it, with what lies
// below it, and a block it changed is recorded again then, with its statements or elements as they
// now stand: so many lookups inside one fixed statement do not each walk what the fix made. Every
// recorded node is kept alive, so that a node made later never takes the place of one recorded.
class LineLookup {
   public:
    explicit LineLookup(py::object tree) : tree_(std::move(tree)) { record(tree_); }

    // As find_node_by_position answers.
    py::object statement_on_line(long line) {
        py::object node = first_on_line(tree_, line);
        return node.is_none() ? node : statement_of(node);
    }

   private:
    using Range = std::pair<long, long>;
    static constexpr size_t LONG_BLOCK = 32;

    struct Block {
        std::vector<PyObject *> statements;  // as recorded
        std::vector<Range> ranges;
        std::vector<long> highest_so_far;  // the highest line of the statements up to each one
        std::vector<long> lowest_from;     // the lowest line of the statements from each one on
    };

    Range record(py::handle node) {
        long own = line_of(node);
        Range range = own == NO_LINE ? Range{LONG_MAX, LONG_MIN} : Range{own, own};
        std::vector<PyObject *> children;
        std::vector<Range> inner;
        for (py::handle child : qm::attr(node, QM_NAME("get_children"))()) {
            inner.push_back(record(child));
            children.push_back(child.ptr());
            range.first = std::min(range.first, inner.back().first);
            range.second = std::max(range.second, inner.back().second);
        }
        ranges_[node.ptr()] = range;
        recorded_.push_back(py::reinterpret_borrow<py::object>(node));
        if (children.size() >= LONG_BLOCK) record_block(node, children, inner);
        return range;
    }

    // The list of statements or elements that a node's children may end with, or None. The field is
    // looked up among the node's own fields: a list or tuple node stands for an instance, and reading
    // another name from it reads the builtin class's.
    static py::object block_list(py::handle node) {
        py::object fields = qm::attr(node, QM_NAME("_astroid_fields"));
        for (py::handle name : {QM_NAME("body"), QM_NAME("elts"), QM_NAME("args")})
            if (qm::contains(fields, name)) return qm::attr(node, name);
        return py::none();
    }

    void record_block(py::handle node, const std::vector<PyObject *> &children, const std::vector<Range> &inner) {
        py::object body = block_list(node);
        if (!PyList_CheckExact(body.ptr())) return;
        size_t size = static_cast<size_t>(PyList_GET_SIZE(body.ptr())), skipped = children.size() - size;
        if (size == 0 || size > children.size()) return;
        PyObject **items = PySequence_Fast_ITEMS(body.ptr());
        if (!std::equal(items, items + size, children.begin() + skipped)) return;
        Block block{{items, items + size}, {inner.begin() + skipped, inner.end()}, {}, {}};
        block.highest_so_far.resize(size);
        block.lowest_from.resize(size);
        for (size_t i = 0; i < size; ++i)
            block.highest_so_far[i] = std::max(i ? block.highest_so_far[i - 1] : LONG_MIN, block.ranges[i].second);
        for (size_t i = size; i-- > 0;)
            block.lowest_from[i] = std::min(i + 1 < size ? block.lowest_from[i + 1] : LONG_MAX, block.ranges[i].first);
        blocks_.emplace(node.ptr(), std::move(block));
    }

    // Whether the node's block holds the statements it was recorded with, in their order.
    static bool unchanged(const Block &block, py::handle node) {
        const std::vector<PyObject *> &recorded = block.statements;
        py::object body = block_list(node);
        if (!PyList_CheckExact(body.ptr()) || static_cast<size_t>(PyList_GET_SIZE(body.ptr())) != recorded.size())
            return false;
        PyObject **items = PySequence_Fast_ITEMS(body.ptr());
        return std::equal(recorded.begin(), recorded.end(), items);
    }

    // The node's block as it stands: a block a fix changed since it was recorded is recorded again,
    // with the nodes the fix made in it.
    const Block *current_block(py::handle node) {
        auto found = blocks_.find(node.ptr());
        if (found == blocks_.end()) return nullptr;
        if (unchanged(found->second, node)) return &found->second;
        blocks_.erase(found);
        std::vector<PyObject *> children;
        std::vector<Range> inner;
        for (py::handle child : qm::attr(node, QM_NAME("get_children"))()) {
            inner.push_back(range_of(child));
            children.push_back(child.ptr());
        }
        if (children.size() >= LONG_BLOCK) record_block(node, children, inner);
        auto again = blocks_.find(node.ptr());
        return again == blocks_.end() ? nullptr : &again->second;
    }

    // The lines a node's subtree holds; a node a fix made is recorded now.
    Range range_of(py::handle node) {
        auto found = ranges_.find(node.ptr());
        return found == ranges_.end() ? record(node) : found->second;
    }

    bool cannot_hold(py::handle node, long line) {
        if (line <= 1) return false;
        Range range = range_of(node);
        return line < range.first || line > range.second;
    }

    py::object first_on_line(py::handle node, long line) {
        long own = line_of(node);
        if (own == line && own != NO_LINE) return py::reinterpret_borrow<py::object>(node);
        const Block *block = line > 1 ? current_block(node) : nullptr;
        for (py::handle child : qm::attr(node, QM_NAME("get_children"))()) {
            if (block && child.ptr() == block->statements.front()) return first_in_block(*block, line);
            if (cannot_hold(child, line)) continue;
            py::object found = first_on_line(child, line);
            if (!found.is_none()) return found;
        }
        return py::none();
    }

    // What the walk of the block's statements in order finds: those before the first whose highest
    // line reaches the line, and those from where the lowest line of all the rest is past it, cannot
    // hold it.
    py::object first_in_block(const Block &block, long line) {
        size_t at = static_cast<size_t>(
            std::lower_bound(block.highest_so_far.begin(), block.highest_so_far.end(), line) -
            block.highest_so_far.begin());
        for (; at < block.statements.size() && block.lowest_from[at] <= line; ++at) {
            if (line < block.ranges[at].first || line > block.ranges[at].second) continue;
            py::object found = first_on_line(block.statements[at], line);
            if (!found.is_none()) return found;
        }
        return py::none();
    }

    py::object tree_;
    std::unordered_map<PyObject *, Range> ranges_;
    std::unordered_map<PyObject *, Block> blocks_;
    std::vector<py::object> recorded_;  // every recorded node, alive while the lookup lives
};

// The statement on `line` of a parsed file, as find_node_by_position answers for its tree. The first
// question makes an index of the tree, kept on the atok, that answers the later ones without walking
// the whole tree again: many comments on one file cost one walk.
py::object statement_on_line(py::object atok, long line) {
    py::object index = qm::attr_or(atok, QM_NAME("statement_index"), py::none());
    if (index.is_none()) {
        auto lookup = std::make_shared<LineLookup>(qm::attr(atok, QM_NAME("tree")));
        index = py::cpp_function([lookup](long asked) { return lookup->statement_on_line(asked); }, py::arg("line"));
        atok.attr(QM_NAME("statement_index")) = index;
    }
    return index(line);
}

// The placeholder text of a comment: a print call whose argument is the comment as a double-quoted
// literal. Double quotes become single quotes and every backslash is doubled, so that no comment
// text (a trailing backslash, "\N", "\x", "\u" without a valid escape) can break the literal; the
// literal's value is the comment with its double quotes replaced.
std::string comment_placeholder(const std::string &comment) {
    std::string text = "print(\"";
    for (char c : comment) {
        if (c == '"')
            text += '\'';
        else if (c == '\\')
            text += "\\\\";
        else
            text += c;
    }
    text += "\")";
    return text;
}

// The scope each placeholder goes to, as a lookup of its line and then of each line above it would
// find it: the scope of the statement of the first node (in a depth-first walk in child order, as
// astroid's lookup of a line) on the nearest line at or above it that has a node; the module when no
// line has. The placeholders made before never change that answer: they come in line order, one a
// line, and one on a line with a node went to that node's scope, one on a line without to the scope
// of the lines above; their inner nodes (line 1) are met only when no line from 2 up to the one asked
// has a node or placeholder, and then the placeholder on line 1, if any, comes before them. So one
// walk of the tree as parsed gives the first node of every line, and a cursor moving down the lines
// answers each placeholder.
class PlaceholderScopes {
   public:
    explicit PlaceholderScopes(py::object tree) : scope_(tree) {
        std::unordered_map<long, py::object> first;
        std::vector<py::object> stack{tree}, children;
        while (!stack.empty()) {
            py::object node = std::move(stack.back());
            stack.pop_back();
            long line = line_of(node);
            if (line >= 1) first.emplace(line, node);  // kept only for the first node met on the line
            children.clear();
            for (py::handle child : qm::attr(node, QM_NAME("get_children"))())
                children.push_back(py::reinterpret_borrow<py::object>(child));
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        lines_.assign(first.begin(), first.end());
        std::sort(lines_.begin(), lines_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }

    // Asked for lines in ascending order.
    py::object scope_of_line(long line) {
        for (; next_ < lines_.size() && lines_[next_].first <= line; ++next_) scope_ = py::object();
        if (!scope_) scope_ = qm::attr(statement_of(lines_[next_ - 1].second), QM_NAME("scope"))();
        return scope_;
    }

   private:
    py::object scope_;                                // of the lines up to the cursor; null until asked
    std::vector<std::pair<long, py::object>> lines_;  // ascending: each line with a node, and its first node
    size_t next_ = 0;
};

// The placeholders go into their scopes' bodies in line order. A body as parsed is in line order, and
// each placeholder is appended with a stable sort once every placeholder is in: what sorting the body
// after each one gives, without sorting it again for each.
class PlaceholderInserter {
   public:
    explicit PlaceholderInserter(py::object tree) : scopes_(std::move(tree)) {}

    void insert(const std::string &text, long line) {
        py::object node = QM_IMPORT("astroid", "extract_node")(text);
        py::object scope = scopes_.scope_of_line(line);
        node.attr(QM_NAME("lineno")) = py::int_(line);
        qm::attr(scope, QM_NAME("_append_node"))(node);
        if (grown_.insert(scope.ptr()).second) grown_in_order_.push_back(scope);
    }

    void sort_bodies() {
        py::object key = py::module_::import("operator").attr("attrgetter")("lineno");
        for (py::handle scope : grown_in_order_) qm::attr(scope, QM_NAME("body")).attr("sort")(py::arg("key") = key);
    }

   private:
    PlaceholderScopes scopes_;
    std::unordered_set<PyObject *> grown_;
    std::vector<py::object> grown_in_order_;
};

// One print call per empty line and per comment alone on its line, placed in the owning scope's body
// and recorded in extra_line_map. A comment stands alone on its line when the nearest earlier coding
// token (not a comment, not a non-logical line break) starts on an earlier line, or when there is none.
void insert_placeholders(py::object atok, py::dict extra_line_map) {
    static const long NL = py::module_::import("token").attr("NL").cast<long>();
    static const long COMMENT = py::module_::import("token").attr("COMMENT").cast<long>();
    static const long ENCODING = py::module_::import("token").attr("ENCODING").cast<long>();
    py::list tokens = qm::attr(atok, QM_NAME("tokens"));
    PlaceholderInserter inserter(qm::attr(atok, QM_NAME("tree")));
    long code_line = 0;  // the start line of the last coding token (tokens start on line 1)
    for (py::handle token : tokens) {
        long type = qm::attr(token, QM_NAME("type")).cast<long>();
        long line = qm::attr(token, QM_NAME("start"))[py::int_(0)].cast<long>();
        if (type == NL) {
            py::object physical = qm::attr(token, QM_NAME("line"));
            if (!py::isinstance<py::str>(physical) || physical.cast<std::string>() != "\n") continue;
            inserter.insert("print(\"\")", line);
            extra_line_map[py::int_(line)] = py::str("");
        } else if (type == COMMENT) {
            if (code_line == line) continue;
            py::object comment = qm::attr(token, QM_NAME("string"));
            inserter.insert(comment_placeholder(comment.cast<std::string>()), line);
            extra_line_map[py::int_(line)] = comment;
        } else if (type != ENCODING) {
            code_line = line;
        }
    }
    inserter.sort_bodies();
}

// Marks every node of `tree` with its first and last token, as asttokens marks a tree given to ASTTokens,
// with asttokens' own hooks. asttokens' walk puts each child of a node at one place in its stack, moving
// the children before it, so a node of many children (the statements of a long module) cost time in the
// square of their number; this walk keeps the same order: depth first, children in order, a node's
// before-hook with its parent's value and its after-hook once its children are done. A node met twice
// (a tree that is no tree) is walked once.
void mark_tokens(py::object atok, py::object tree) {
    struct Step {
        py::object node, parent_value, value;
        bool children_done;
    };
    py::object marker = QM_IMPORT("asttokens.mark_tokens", "MarkTokens")(atok);
    py::object children_of = QM_IMPORT("asttokens.util", "iter_children_func")(tree);
    marker.attr(QM_NAME("_iter_children")) = children_of;  // read by the hooks, as asttokens' walk sets it
    py::object before = qm::attr(marker, QM_NAME("_visit_before_children"));
    py::object after = qm::attr(marker, QM_NAME("_visit_after_children"));
    std::vector<Step> stack{{tree, py::none(), py::none(), false}};
    std::unordered_set<PyObject *> seen;
    std::vector<py::object> children;
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if (step.children_done) {
            after(step.node, step.parent_value, step.value);
            continue;
        }
        if (!seen.insert(step.node.ptr()).second) continue;
        py::tuple values = before(step.node, step.parent_value);
        py::object value_for_children = values[0];
        stack.push_back({step.node, step.parent_value, values[1], true});
        children.clear();
        for (py::handle child : children_of(step.node)) children.push_back(py::reinterpret_borrow<py::object>(child));
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, value_for_children, py::none(), false});
    }
}

// Parse with a manager whose transform registry is new and holds exactly the ORM inference shims.
//
// Every manager shares astroid's module cache, and building a tree puts it there unless its module is
// kept already: a later import of the module, a later lint and a later call of the host would then
// read this tree, with whatever the caller (a fix) changes in it, and not the file. So the tree is the
// caller's own unless `shared`: its manager keeps it in a cache of its own. Only the lint of a text
// held in memory shares its tree, which stands for its file while the file holds that text.
//
// The star imports of the text are resolved while it is built: a call of its own when the host calls it
// (the kept trees checked against the module search path as any call does), so that a tree parsed for a
// review diff names what a new process would, whatever the process analysed before.
py::object build_atok(py::object source, py::object modname, py::object absolute_path, py::object parse_non_code,
                      py::object shared) {
    qm::CurrentTrees trees;
    py::object manager = QM_IMPORT("astroid.manager", "AstroidManager")();
    if (!qm::truthy(shared)) manager.attr(QM_NAME("astroid_cache")) = py::dict();
    // A shared tree too stays the caller's own when a tree of its module is kept already.
    qm::note_own_tree();
    py::object registry = QM_IMPORT("astroid.transforms", "TransformVisitor")();
    manager.attr(QM_NAME("_transform")) = registry;
    try {
        // Releases where the entry points are properties following _transform refuse these writes.
        manager.attr(QM_NAME("register_transform")) = qm::attr(registry, QM_NAME("register_transform"));
        manager.attr(QM_NAME("unregister_transform")) = qm::attr(registry, QM_NAME("unregister_transform"));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_AttributeError)) throw;
    }
    qm::peer::shims::register_transforms()(manager);

    py::object builder = QM_IMPORT("astroid.builder", "AstroidBuilder")(py::arg("manager") = manager);
    py::object tree = qm::attr(builder, QM_NAME("string_build"))(source, py::arg("modname") = modname,
                                                                  py::arg("path") = absolute_path);
    py::object atok = QM_IMPORT("asttokens", "ASTTokens")(source);
    atok.attr(QM_NAME("_tree")) = tree;  // what ASTTokens keeps of a tree given to it
    mark_tokens(atok, tree);
    py::dict extra_line_map;
    atok.attr(QM_NAME("extra_line_map")) = extra_line_map;
    if (PyObject_IsTrue(parse_non_code.ptr()) == 1) insert_placeholders(atok, extra_line_map);
    if (PyErr_Occurred()) throw py::error_already_set();
    return atok;
}

// The lines of a template file as Django reads it (UTF-8, whatever the platform's encoding), line ends
// translated; only a regular file is opened (never a named pipe or device).
py::object read_code_from_file(py::object path) {
    py::object file = qm::open_regular_file(path, "r", py::none(), qm::TEMPLATE_ENCODING);
    py::object lines;
    try {
        lines = file.attr("readlines")();
    } catch (py::error_already_set &) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return lines;
}

py::object module_path_from_file(py::object path) {
    py::cpp_function every_directory_is_a_package([](py::args) { return true; });
    py::object components = QM_IMPORT("astroid.modutils", "modpath_from_file_with_callback")(
        path, py::none(), py::arg("is_package_cb") = every_directory_is_a_package);
    return py::str(".").attr("join")(components);
}

}  // namespace

void init_parsing(py::module_ &m) {
    qm::def(m, "build_atok", &build_atok, py::arg("source"), py::arg("modname") = "",
            py::arg("absolute_path") = py::none(), py::arg("parse_non_code") = false, py::arg("shared") = false);
    qm::def(m, "add_node", &add_node, py::arg("tree"), py::arg("node"), py::arg("line_number"));
    qm::def(m, "find_node_parent", &find_node_parent, py::arg("tree"), py::arg("line"));
    qm::def(m, "find_node_by_position", &find_node_by_position, py::arg("tree"), py::arg("line"));
    qm::def(m, "statement_on_line", &statement_on_line, py::arg("atok"), py::arg("line"),
            "The statement on a line of a parsed file, as find_node_by_position answers for its tree, through an "
            "index of the tree kept on the atok: many lines of one file cost one walk of its tree.");
    qm::def(m, "read_code_from_file", &read_code_from_file, py::arg("path"));
    qm::def(m, "module_path_from_file", &module_path_from_file, py::arg("path"));
}

}  // namespace helpers
