// What a finished process does with the syntax trees astroid keeps.
//
// astroid caches every module tree it builds for the life of the process, and a project run leaves
// millions of nodes there (healthchecks: about 1.5 million objects). When the interpreter exits, its
// collector passes walk every tracked object several times before the module dictionaries are
// cleared, and then frees the trees node by node: a quarter of a command-line run's CPU went there.
// The trees hold no resources (no open files, no finalizers), so at exit they are taken off the
// collector's books and left to the operating system with the rest of the process's memory. Nothing
// changes while the process runs: the hook only acts once the host has begun to exit.
#include "checker.hpp"

#include <vector>

namespace checker {
namespace {

// Objects a tree is made of: astroid's nodes, the plain containers that hold their children and
// caches, and the bound methods astroid keys its per-node caches with. Anything else a tree refers
// to (functions, classes, modules, inferred instances) stays with the collector, which then sees it
// as referenced from outside and keeps it: never freed early, only left like the trees.
struct TreeWalk {
    PyTypeObject *node_type;
    std::vector<PyObject *> pending;

    bool is_tree_part(PyObject *object) const {
        PyTypeObject *type = Py_TYPE(object);
        return type == &PyList_Type || type == &PyDict_Type || type == &PyTuple_Type || type == &PySet_Type ||
               type == &PyMethod_Type || PyType_IsSubtype(type, node_type);
    }
};

// An object already off the books was reached before (or holds nothing the collector walks).
int queue_tree_part(PyObject *child, void *arg) {
    auto *walk = static_cast<TreeWalk *>(arg);
    if (child && PyObject_IS_GC(child) && PyObject_GC_IsTracked(child) && walk->is_tree_part(child))
        walk->pending.push_back(child);
    return 0;
}

// Every object is untracked before its children are queued, so a cycle ends the first time round.
// The cache keeps the whole graph alive throughout, and nothing here allocates a Python object.
void untrack_trees(PyObject *cache, PyTypeObject *node_type) {
    TreeWalk walk{node_type, {}};
    PyObject *key = nullptr;
    PyObject *module = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(cache, &position, &key, &module)) queue_tree_part(module, &walk);
    while (!walk.pending.empty()) {
        PyObject *object = walk.pending.back();
        walk.pending.pop_back();
        if (!PyObject_GC_IsTracked(object)) continue;
        PyObject_GC_UnTrack(object);
        traverseproc traverse = Py_TYPE(object)->tp_traverse;
        if (traverse) traverse(object, queue_tree_part, &walk);
    }
}

// The exit hook. It must never fail the host's exit: without astroid, or with a cache of another
// shape, it does nothing.
void leave_cached_trees_to_the_system() {
    PyObject *astroid = PyImport_GetModule(py::str("astroid").ptr());
    if (!astroid) {
        PyErr_Clear();
        return;
    }
    py::object module = py::reinterpret_steal<py::object>(astroid);
    try {
        py::object cache = module.attr("MANAGER").attr("astroid_cache");
        py::object node_type = py::module_::import("astroid.nodes").attr("NodeNG");
        if (!PyDict_CheckExact(cache.ptr()) || !PyType_Check(node_type.ptr())) return;
        untrack_trees(cache.ptr(), reinterpret_cast<PyTypeObject *>(node_type.ptr()));
    } catch (py::error_already_set &) {
        // An astroid without these names: its trees are left to the collector.
    }
}

}  // namespace

void init_exit_release(py::module_ & /*m*/) {
    py::module_::import("atexit").attr("register")(py::cpp_function(&leave_cached_trees_to_the_system));
}

}  // namespace checker
