// Reading settings files: while a BuilderWithSettingsTransforms scope is open, every tree astroid's own
// manager builds has its os.path calls on constants folded to the resulting text, and its environment
// lookups with a text default replaced by that default, so that setting values read as constants.
#include "shims.hpp"

namespace shims {
namespace {

bool is_kind(py::handle node, py::handle kind) { return qm::is_instance(node, kind); }

bool is_folded_function(py::handle name) {
    return same_text(name, QM_NAME("abspath")) || same_text(name, QM_NAME("dirname")) ||
           same_text(name, QM_NAME("basename")) || same_text(name, QM_NAME("join"));
}

py::object as_string(py::handle node) { return qm::attr(node, QM_NAME("as_string"))(); }

// ---- path folding --------------------------------------------------------------------------------

// The callee's printed text is compared, not resolved: `path.join` or a bare `join` do not match.
bool looks_like_path_manipulation(py::object node) {
    py::object func = qm::attr(node, QM_NAME("func"));
    // Only an attribute access named like one of the four can print as one of them; skip the printing
    // for every other call.
    if (!is_kind(func, QM_IMPORT("astroid.nodes", "Attribute"))) return false;
    if (!is_folded_function(qm::attr(func, QM_NAME("attrname")))) return false;
    std::string text = py::str(as_string(func));
    return text == "os.path.abspath" || text == "os.path.dirname" || text == "os.path.basename" ||
           text == "os.path.join";
}

py::object transform_path_manipulation(py::object node) {
    py::list values;
    for (py::handle arg : qm::attr(node, QM_NAME("args"))) {
        py::object value = safe_infer(arg);
        if (value.is_none() || is_kind(value, QM_IMPORT("astroid.util", "UninferableBase"))) return node;
        values.append(value);
    }
    py::object func = qm::attr(QM_IMPORT("os", "path"), qm::attr(qm::attr(node, QM_NAME("func")), QM_NAME("attrname")));
    py::object result;
    try {
        py::list constants;
        for (py::handle value : values) constants.append(qm::attr(value, QM_NAME("value")));
        result = func(*constants);
    } catch (py::error_already_set &e) {
        // A value that is no constant (a class, a list, an instance) has no `value`. Values that the
        // os.path function itself rejects (numbers, text mixed with bytes, join() without arguments)
        // leave the call unfolded as well rather than failing the whole settings read.
        if (e.matches(PyExc_AttributeError) || e.matches(PyExc_TypeError) || e.matches(PyExc_ValueError)) return node;
        throw;
    }
    py::object const_ = py::reinterpret_borrow<py::object>(QM_IMPORT("astroid.nodes", "Const"));
    return const_(result, py::arg("lineno") = qm::attr(node, QM_NAME("lineno")),
                  py::arg("col_offset") = qm::attr(node, QM_NAME("col_offset")),
                  py::arg("parent") = qm::attr(node, QM_NAME("parent")));
}

// ---- environment defaults ------------------------------------------------------------------------

bool is_text_const(py::handle node) {
    return same_text(qm::attr(node, QM_NAME("pytype"))(), QM_NAME("builtins.str"));
}

// Any call with two text literals whose text mentions "env", so os.environ.get and os.getenv alike;
// os.environ.setdefault stays a call (manage.py names the settings module with it).
py::object looks_like_environment_variable_lookup(py::object node) {
    py::object args = qm::attr(node, QM_NAME("args"));
    if (args.is_none() || py::len(args) != 2) return py::none();
    py::object first = args[py::int_(0)], second = args[py::int_(1)];
    // Both arguments must be constants in every case that answers; test that before printing the call.
    py::handle const_ = QM_IMPORT("astroid.nodes", "Const");
    if (!is_kind(first, const_) || !is_kind(second, const_)) return py::none();
    py::object text = as_string(node);
    if (!qm::contains(text, QM_NAME("env")) || qm::contains(text, QM_NAME("setdefault"))) return py::none();
    if (!is_text_const(first)) return py::bool_(false);
    return py::bool_(is_text_const(second));
}

py::object transform_environment_variable_lookup(py::object node) {
    return py::object(qm::attr(node, QM_NAME("args"))[py::int_(1)]);
}

// ---- the scope -----------------------------------------------------------------------------------

py::object manager() { return py::reinterpret_borrow<py::object>(QM_IMPORT("astroid", "MANAGER")); }

void unregister(py::handle transforms, size_t count) {
    py::object unregister_transform = qm::attr(manager(), QM_NAME("unregister_transform"));
    size_t done = 0;
    for (py::handle entry : transforms) {
        if (done++ == count) break;
        unregister_transform(*entry);
    }
}

// Takes off those of the transforms that are registered, in a child forked while the scope was open
// (qm/serial_calls.hpp), wherever the scope had got to.
void unregister_present(py::handle transforms) {
    py::object unregister_transform = qm::attr(manager(), QM_NAME("unregister_transform"));
    for (py::handle entry : transforms) {
        try {
            unregister_transform(*entry);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;  // not registered
        }
    }
}

// While the scope is open, its undoing for a forked child, kept on the scope as a capsule that owns it.
constexpr const char *UNDONE = "_undone_in_forked_child";

void keep_undoing(py::handle self, py::object transforms) {
    auto *undone = new qm::UndoneInForkedChild([transforms] { unregister_present(transforms); });
    py::setattr(self, UNDONE, py::capsule(undone, [](void *held) { delete static_cast<qm::UndoneInForkedChild *>(held); }));
}

void drop_undoing(py::handle self) {
    if (PyObject_HasAttrString(self.ptr(), UNDONE) && PyObject_DelAttrString(self.ptr(), UNDONE) < 0)
        throw py::error_already_set();
}

py::object make_builder_with_settings_transforms(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] =
        "Scope in which astroid's own manager folds os.path calls and environment defaults of the trees it "
        "builds; entering registers the two transforms and gives an AstroidBuilder, leaving removes them.";
    ns["__init__"] = qm::init(
        [m](py::object self) {
            py::handle call = QM_IMPORT("astroid.nodes", "Call");
            py::list transforms;
            transforms.append(py::list(py::make_tuple(call, m.attr("transform_path_manipulation"),
                                                      m.attr("looks_like_path_manipulation"))));
            transforms.append(py::list(py::make_tuple(call, m.attr("transform_environment_variable_lookup"),
                                                      m.attr("looks_like_environment_variable_lookup"))));
            self.attr("transforms") = transforms;
        },
        py::arg("self"));
    ns["__enter__"] = qm::method(
        "__enter__",
        [](py::object self) -> py::object {
            py::object transforms = qm::attr(self, QM_NAME("transforms"));
            py::object register_transform = qm::attr(manager(), QM_NAME("register_transform"));
            size_t registered = 0;
            keep_undoing(self, transforms);
            try {
                for (py::handle entry : transforms) {
                    register_transform(*entry);
                    ++registered;
                }
                return QM_IMPORT("astroid.builder", "AstroidBuilder")();
            } catch (py::error_already_set &) {
                // A scope that fails to open leaves nothing behind: `with` will not call __exit__.
                unregister(transforms, registered);
                drop_undoing(self);
                throw;
            }
        },
        py::arg("self"));
    ns["__exit__"] = qm::method(
        "__exit__",
        [](py::object self, py::args, py::kwargs) {
            py::object transforms = qm::attr(self, QM_NAME("transforms"));
            unregister(transforms, py::len(transforms));
            drop_undoing(self);
        },
        py::arg("self"));
    return qm::make_class(m, "BuilderWithSettingsTransforms", py::make_tuple(), ns);
}

}  // namespace

void init_settings(py::module_ &m) {
    qm::def(m, "looks_like_path_manipulation", &looks_like_path_manipulation, py::arg("node"));
    qm::def(m, "transform_path_manipulation", &transform_path_manipulation, py::arg("node"));
    qm::def(m, "looks_like_environment_variable_lookup", &looks_like_environment_variable_lookup, py::arg("node"));
    qm::def(m, "transform_environment_variable_lookup", &transform_environment_variable_lookup, py::arg("node"));
    make_builder_with_settings_transforms(m);
}

}  // namespace shims
