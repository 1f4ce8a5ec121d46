#include "qm/tree_cache.hpp"

#include <sys/stat.h>

#include <chrono>

#include "qm/errors.hpp"
#include "qm/files.hpp"
#include "qm/module_resolution.hpp"
#include "qm/modules.hpp"
#include "qm/names.hpp"
#include "qm/nodes.hpp"
#include "qm/run_cache.hpp"

namespace qm {
namespace {

// A file modified less than this before a call began (or during it) may be edited again without its
// size or modification time showing it: 2 s is the coarsest timestamp resolution in common use.
constexpr long long UNSURE_WINDOW_NS = 2'000'000'000LL;

// The state shared by every extension module: when the open call began (None when none is open), and
// for each kept tree a record of the file it was built from.
constexpr const char *OPENED = "_tree_scope_opened_ns";
constexpr const char *RECORDS = "_tree_records";

long long now_ns() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

py::dict kept_trees() { return attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("astroid_cache")); }

py::dict tree_records() {
    py::object found = attr_or(state_module(), QM_NAME(RECORDS), py::none());
    if (PyDict_Check(found.ptr())) return py::reinterpret_borrow<py::dict>(found);
    py::dict made;
    state_module().attr(QM_NAME(RECORDS)) = made;
    return made;
}

// (device, inode, size, modification time in ns) of the file at `path`, or None when there is none.
py::object file_state(py::handle path) {
    if (!PyUnicode_Check(path.ptr())) return py::none();
    py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!encoded) {
        PyErr_Clear();  // a name no file system path can hold
        return py::none();
    }
    struct stat st;
    if (stat(PyBytes_AS_STRING(encoded.ptr()), &st) != 0) return py::none();
    long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    return py::make_tuple(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                          static_cast<long long>(st.st_size), mtime);
}

// A record is (weak reference to the tree, what tells whether it still stands for its file): the
// file's state when the tree was built, FROM_TEXT for a tree built from a text in memory (it stands
// for the file while the file holds that text), or None for a tree that cannot be trusted to.
constexpr const char *FROM_TEXT = "from text";

py::tuple make_record(py::handle tree, py::handle state) {
    PyObject *reference = PyWeakref_NewRef(tree.ptr(), nullptr);
    if (!reference) throw py::error_already_set();
    return py::make_tuple(py::reinterpret_steal<py::object>(reference), state);
}

bool records_tree(py::handle record, py::handle tree) {
    if (!record || !PyTuple_Check(record.ptr())) return false;
    return PyWeakref_GetObject(PyTuple_GET_ITEM(record.ptr(), 0)) == tree.ptr();
}

// ---- what was inferred while trees were kept -------------------------------------------------------

// The answers a function definition keeps about its decorators (how it binds: method, class method,
// static method, property), worked out by inferring them, possibly through other modules.
void forget_decorator_answers(py::handle function) {
    py::object own = attr(function, QM_NAME("__dict__"));
    for (py::handle name : {QM_NAME("type"), QM_NAME("extra_decorators")})
        if (own.contains(name) && PyDict_DelItem(own.ptr(), name.ptr()) < 0) throw py::error_already_set();
}

// Every function defined in `scope` and in the classes and functions defined in it.
void forget_definition_answers(py::handle scope) {
    for (auto item : py::reinterpret_borrow<py::dict>(attr(scope, QM_NAME("locals")))) {
        for (py::handle node : item.second) {
            if (is_instance(node, QM_IMPORT("astroid.nodes", "FunctionDef"))) {
                forget_decorator_answers(node);
                forget_definition_answers(node);
            } else if (is_instance(node, QM_IMPORT("astroid.nodes", "ClassDef"))) {
                forget_definition_answers(node);
            }
        }
    }
}

// The caches of astroid and pylint that hold few answers each (or none between calls): emptied whole.
void forget_small_caches() {
    QM_IMPORT("astroid.context", "_invalidate_cache")();
    attr(QM_IMPORT("astroid._cache", "CACHE_MANAGER"), QM_NAME("clear_all_caches"))();
    attr(attr(QM_IMPORT("astroid.nodes.node_classes", "LookupMixIn"), QM_NAME("lookup")), QM_NAME("cache_clear"))();
    attr(attr(QM_IMPORT("astroid.nodes", "ClassDef"), QM_NAME("_metaclass_lookup_attribute")), QM_NAME("cache_clear"))();
    QM_IMPORT("pylint.checkers.utils", "clear_lru_caches")();
}

void forget_inferences() {
    QM_IMPORT("astroid.inference_tip", "clear_inference_tip_cache")();
    forget_small_caches();
    py::list libraries = library_directories();
    for (auto item : kept_trees()) {
        if (lies_in_library(attr_or(item.second, QM_NAME("file"), py::none()), libraries)) continue;
        forget_definition_answers(item.second);
    }
}

// ---- trees of a call's own ------------------------------------------------------------------------

// Set while trees no cache keeps (a fix's own) may be known to astroid's caches.
constexpr const char *OWN_TREES = "_own_trees_built";

bool kept(py::handle tree) {
    if (!is_instance(tree, QM_NODE_CLASS("Module"))) return false;
    PyObject *found = PyDict_GetItemWithError(kept_trees().ptr(), attr(tree, QM_NAME("name")).ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found == tree.ptr();
}

// What astroid and pylint remember about the nodes of trees that no cache keeps: without this, each
// call that fixes a file would leave its own tree of the file alive for the life of the process (the
// inference tips' answers alone held every one). What they remember about kept trees stays.
void forget_answers_about_own_trees() {
    py::dict tips = py::reinterpret_borrow<py::dict>(QM_IMPORT("astroid.inference_tip", "_cache"));
    py::list forgotten;
    for (auto item : tips) {
        py::object node = py::reinterpret_borrow<py::tuple>(item.first)[1];
        if (!kept(attr(node, QM_NAME("root"))())) forgotten.append(item.first);
    }
    for (py::handle key : forgotten)
        if (PyDict_DelItem(tips.ptr(), key.ptr()) < 0) throw py::error_already_set();
    forget_small_caches();
}

// ---- module look-ups ----------------------------------------------------------------------------

// The manager's remembered look-ups of module names that failed (a module added since may answer
// now), or that led to one of `files`.
void forget_lookups(const py::set &files) {
    py::dict lookups = attr(QM_IMPORT("astroid", "MANAGER"), QM_NAME("_mod_file_cache"));
    py::handle failure = QM_IMPORT("astroid.exceptions", "AstroidBuildingError");
    py::handle abspath = QM_IMPORT("os.path", "abspath");
    py::list forgotten;
    for (auto item : lookups) {
        if (is_instance(item.second, failure)) {
            forgotten.append(item.first);
            continue;
        }
        py::object location = attr_or(item.second, QM_NAME("location"), py::none());
        if (PyUnicode_Check(location.ptr()) && files.contains(abspath(location))) forgotten.append(item.first);
    }
    for (py::handle key : forgotten)
        if (PyDict_DelItem(lookups.ptr(), key.ptr()) < 0) throw py::error_already_set();
}

// The modules whose remembered look-ups failed and that are found now (added since): their names.
// Every failed look-up is forgotten, and asked again.
py::set modules_added_since() {
    py::handle manager = QM_IMPORT("astroid", "MANAGER");
    py::dict lookups = attr(manager, QM_NAME("_mod_file_cache"));
    py::handle failure = QM_IMPORT("astroid.exceptions", "AstroidBuildingError");
    py::list failed;
    for (auto item : lookups)
        if (is_instance(item.second, failure)) failed.append(item.first);
    for (py::handle key : failed)
        if (PyDict_DelItem(lookups.ptr(), key.ptr()) < 0) throw py::error_already_set();
    py::set added;
    for (py::handle key : failed) {
        py::tuple lookup = py::reinterpret_borrow<py::tuple>(key);
        try {
            attr(manager, QM_NAME("file_from_module_name"))(lookup[0], lookup[1]);
            added.add(lookup[0]);
        } catch (py::error_already_set &e) {
            if (!e.matches(failure)) throw;  // still missing: the failure is remembered again
        }
    }
    return added;
}

// Whether a star import of `target` brings in one of the modules `added` (the module itself, or one
// of its submodules through the package).
bool star_imports_any(py::handle target, const py::set &added) {
    if (!PyUnicode_Check(target.ptr())) return false;
    py::str prefix = py::str(target) + py::str(".");
    for (py::handle name : added)
        if (py::str(name).equal(target) || truthy(name.attr("startswith")(prefix))) return true;
    return false;
}

// Whether a statement at module level (star imports stand nowhere else), or one nested in it, star
// imports one of the modules `added`.
bool star_imports_added(py::handle statement, const py::set &added) {
    if (is_star_import(statement)) return star_imports_any(star_import_target(statement), added);
    if (is_instance(statement, QM_NODE_CLASS("FunctionDef")) || is_instance(statement, QM_NODE_CLASS("ClassDef")))
        return false;
    for (py::handle child : attr(statement, QM_NAME("get_children"))())
        if (truthy(attr_or(child, QM_NAME("is_statement"), py::bool_(false))) && star_imports_added(child, added))
            return true;
    return false;
}

// The kept trees of the project that star import one of the modules `added`: a tree holds the names
// of its star imports as they were when it was built, so the import that failed then left them out.
py::list star_importers(const py::set &added) {
    py::list names;
    if (added.empty()) return names;
    py::list libraries = library_directories();
    for (auto item : kept_trees()) {
        if (lies_in_library(attr_or(item.second, QM_NAME("file"), py::none()), libraries)) continue;
        for (py::handle statement : attr(item.second, QM_NAME("body")))
            if (star_imports_added(statement, added)) {
                names.append(item.first);
                break;
            }
    }
    return names;
}

// ---- opening and closing -----------------------------------------------------------------------

// The text a tree was built from is the file's whole content, byte for byte.
bool holds_text_of_its_file(py::handle tree, py::handle file) {
    py::object text = attr_or(tree, QM_NAME("file_bytes"), py::none());
    if (!PyBytes_Check(text.ptr())) return false;
    try {
        return read_and_close(open_regular_file(file, "rb")).equal(text);
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        return false;  // gone or unreadable: not the text
    }
}

bool stands_for_its_file(py::handle tree, py::handle expected) {
    if (expected.is_none()) return false;
    py::object file = attr_or(tree, QM_NAME("file"), py::none());
    if (text_equals(expected, FROM_TEXT)) return holds_text_of_its_file(tree, file);
    return file_state(file).equal(expected);
}

// Whether a kept tree no call of the package built (the host's own, or one made outside any call)
// may stand for its file: one built from a text only while the file holds that text; one built from
// its file is taken as it is, and recorded when the call closes.
bool unrecorded_tree_stands(py::handle tree) {
    py::object file = attr_or(tree, QM_NAME("file"), py::none());
    if (attr_or(tree, QM_NAME("file_bytes"), py::none()).is_none() || file_state(file).is_none()) return true;
    return holds_text_of_its_file(tree, file);
}

// The kept trees that no longer stand for their files. Records of trees no longer kept go.
py::list stale_trees() {
    py::dict records = tree_records();
    py::list stale;
    for (auto item : kept_trees()) {
        PyObject *record = PyDict_GetItemWithError(records.ptr(), item.first.ptr());
        if (!record && PyErr_Occurred()) throw py::error_already_set();
        bool stands = record && records_tree(record, item.second)
                          ? stands_for_its_file(item.second, PyTuple_GET_ITEM(record, 1))
                          : unrecorded_tree_stands(item.second);
        if (!stands) stale.append(item.first);
    }
    py::list obsolete;
    py::dict trees = kept_trees();
    for (auto item : records)
        if (!trees.contains(item.first) || !records_tree(item.second, trees[item.first])) obsolete.append(item.first);
    for (py::handle name : obsolete) PyDict_DelItem(records.ptr(), name.ptr());
    return stale;
}

// Records the file of every kept tree built since the scope opened at `opened`.
void record_new_trees(long long opened) {
    py::dict records = tree_records();
    for (auto item : kept_trees()) {
        PyObject *known = PyDict_GetItemWithError(records.ptr(), item.first.ptr());
        if (!known && PyErr_Occurred()) throw py::error_already_set();
        if (known && records_tree(known, item.second)) continue;
        py::object file = attr_or(item.second, QM_NAME("file"), py::none());
        if (!PyUnicode_Check(file.ptr())) continue;  // made by the library itself, from no file
        py::object state = file_state(file);
        if (state.is_none()) continue;  // not a file of its own (built from text with no real path)
        if (!attr_or(item.second, QM_NAME("file_bytes"), py::none()).is_none()) {
            records[item.first] = make_record(item.second, py::str(FROM_TEXT));
            continue;
        }
        bool unsure = py::reinterpret_borrow<py::tuple>(state)[3].cast<long long>() >= opened - UNSURE_WINDOW_NS;
        records[item.first] = make_record(item.second, unsure ? py::none() : state);
    }
}

// In a child forked while a call of another thread was open (qm/serial_calls.hpp): no call is open
// there, and no kept tree that call built may stand for its file, as the call may have stopped halfway
// through building one (the library keeps a module before its transforms have run). Each that the
// call would have recorded is recorded as one that cannot be trusted, so that the child's next call
// builds it again; those the library makes from no file (its builtins module) stay.
void close_interrupted_call() {
    py::dict records = tree_records();
    for (auto item : kept_trees()) {
        PyObject *known = PyDict_GetItemWithError(records.ptr(), item.first.ptr());
        if (!known && PyErr_Occurred()) throw py::error_already_set();
        if (known && records_tree(known, item.second)) continue;
        if (file_state(attr_or(item.second, QM_NAME("file"), py::none())).is_none()) continue;
        records[item.first] = make_record(item.second, py::none());
    }
    state_module().attr(QM_NAME(OPENED)) = py::none();
}

}  // namespace

void note_own_tree() { state_module().attr(QM_NAME(OWN_TREES)) = py::bool_(true); }

void drop_trees(py::handle names) {
    py::dict trees = kept_trees();
    py::dict records = tree_records();
    py::set files;
    for (py::handle name : names) {
        PyObject *tree = PyDict_GetItemWithError(trees.ptr(), name.ptr());
        if (!tree) {
            if (PyErr_Occurred()) throw py::error_already_set();
            continue;
        }
        py::object file = attr_or(tree, QM_NAME("file"), py::none());
        if (PyUnicode_Check(file.ptr())) files.add(QM_IMPORT("os.path", "abspath")(file));
        if (PyDict_DelItem(trees.ptr(), name.ptr()) < 0) throw py::error_already_set();
        if (records.contains(name)) PyDict_DelItem(records.ptr(), name.ptr());
    }
    forget_lookups(files);
    forget_inferences();
}

void drop_trees_resolving_elsewhere() {
    if (attr_or(state_module(), QM_NAME(OPENED), py::none()).is_none()) return;  // the opening call does it
    py::list elsewhere = trees_resolving_elsewhere(py::list());
    for (py::handle name : star_importers(py::set(elsewhere))) elsewhere.append(name);
    if (!elsewhere.empty()) drop_trees(elsewhere);
}

CurrentTrees::CurrentTrees() {
    py::handle state = state_module();
    if (!attr_or(state, QM_NAME(OPENED), py::none()).is_none()) return;  // inside another call
    undone_.emplace(&close_interrupted_call);
    long long opened = now_ns();
    modules_.emplace();
    py::list stale = stale_trees();
    // A module added since an import of it failed: what was inferred through the failure goes.
    py::set added = modules_added_since();
    // A module that now resolves to another file (or to none) takes its tree with it, and the trees
    // that star import it, as for an added one.
    py::list elsewhere = trees_resolving_elsewhere(stale);
    py::set moved;
    for (py::handle name : added) moved.add(name);
    for (py::handle name : elsewhere) {
        stale.append(name);
        moved.add(name);
    }
    for (py::handle name : star_importers(moved)) stale.append(name);
    if (!stale.empty()) drop_trees(stale);
    else if (!added.empty()) forget_inferences();
    assignments_.emplace();
    opens_.emplace(astroid_file_readers());
    state.attr(QM_NAME(OPENED)) = py::int_(opened);
    opened_ = true;
}

CurrentTrees::~CurrentTrees() noexcept(false) {
    if (!opened_) return;
    // Runs while an error may be on its way to the host: that error is kept, and nothing else is thrown.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    std::optional<py::error_already_set> stopped;
    try {
        py::object opened = attr(state_module(), QM_NAME(OPENED));
        record_new_trees(opened.cast<long long>());
        if (truthy(attr_or(state_module(), QM_NAME(OWN_TREES), py::bool_(false)))) {
            forget_answers_about_own_trees();
            state_module().attr(QM_NAME(OWN_TREES)) = py::bool_(false);
        }
    } catch (py::error_already_set &e) {
        // The trees built during this call stay unrecorded; the next call records them.
        if (!type && std::uncaught_exceptions() == 0) stopped = e;
    } catch (const std::exception &) {
    }
    if (PyObject_SetAttr(state_module().ptr(), QM_NAME(OPENED).ptr(), Py_None) < 0) PyErr_Clear();
    PyErr_Restore(type, value, trace);
    // The host's own exception (its signal handler ran here) goes on to the host.
    if (stopped && host_exception(*stopped)) throw *stopped;
}

}  // namespace qm
