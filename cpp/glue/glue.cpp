/*
 * Lets C++ code make classes and raise, describe and log errors as Python code would. The raise
 * functions set the interpreter's error and then throw error_already_set, so control leaves at the
 * call. describe() gives the one-line text that both the log and the wrapped errors use. Loggers
 * and modules of the package are looked up by names built on package_name().
 */
#include "qm/qm.hpp"

namespace qm {

// Calling type() settles the metaclass from the bases, as a class statement does. `ns` is the
// caller's own dict, so the names filled in here stay in it.
py::object make_class(py::handle module, const char *name, py::tuple bases, py::dict ns) {
    if (!ns.contains("__module__")) ns["__module__"] = module.attr("__name__");
    if (!ns.contains("__qualname__")) ns["__qualname__"] = name;
    auto type_ = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
    py::object cls = type_(name, bases, ns);
    module.attr(name) = cls;
    return cls;
}

// The reference returned belongs to the caller, as with import_attr: no wrapper releases it.
PyObject *intern(const char *text) {
    PyObject *s = PyUnicode_InternFromString(text);
    if (!s) throw py::error_already_set();
    return s;
}

PyObject *import_attr(const char *module, const char *attr) {
    py::object value = py::module_::import(module).attr(attr);
    return value.release().ptr();
}

void raise(py::handle exc_type, py::handle value) {
    if (value.is_none())
        PyErr_SetNone(exc_type.ptr());
    else
        PyErr_SetObject(exc_type.ptr(), value.ptr());
    throw py::error_already_set();
}

void raise(py::handle exc_type, const std::string &msg) {
    PyErr_SetString(exc_type.ptr(), msg.c_str());
    throw py::error_already_set();
}

py::tuple exc_info(const py::error_already_set &e) {
    // An error raised from C++ and caught before reaching any Python frame has no traceback yet.
    py::handle trace = e.trace() ? py::handle(e.trace()) : py::handle(Py_None);
    return py::make_tuple(e.type(), e.value(), trace);
}

py::object module_logger(py::handle module) {
    return py::module_::import("logging").attr("getLogger")(module.attr("__name__"));
}

void put_back_attribute(py::handle owner, py::handle name, py::handle value) noexcept {
    PyObject *type, *error, *trace;
    // An error may be pending here, and setting an attribute can run Python code, which must not
    // start with one set. It is put back afterwards, and a failure to set the attribute is
    // dropped, as nothing may be thrown.
    PyErr_Fetch(&type, &error, &trace);
    if (PyObject_SetAttr(owner.ptr(), name.ptr(), value.ptr()) < 0) PyErr_Clear();
    PyErr_Restore(type, error, trace);
}

void log_exception(py::handle logger, const std::string &message, const py::error_already_set &e) {
    logger.attr("error")(message, "exc_info"_a = exc_info(e));
}

void log_failed_hook_step(const py::error_already_set &e) {
    py::object logger = package_logger("checkers");
    // Tested first, so that no description is built when nothing would be logged.
    if (!truthy(logger.attr("isEnabledFor")(10))) return;  // logging.DEBUG
    logger.attr("debug")("A rule check failed on one node: %s", describe(e), "exc_info"_a = exc_info(e));
}

// ValueError("bad") gives "ValueError: bad", and an error with an empty message its class name
// alone.
std::string describe(const py::error_already_set &e) {
    std::string text = py::str(py::type::handle_of(e.value()).attr("__name__"));
    std::string message = py::str(e.value());
    if (!message.empty()) text += ": " + message;
    if (e.matches(PyExc_RecursionError)) text += " (its code nests too deeply)";
    if (e.matches(PyExc_MemoryError)) text += " (out of memory)";
    return text;
}

void raise_from(py::handle exc_type, const std::string &msg, const py::error_already_set &cause) {
    py::object error = py::reinterpret_borrow<py::object>(exc_type)(msg);
    // The link is more than information: host_exception() follows it to find the host's exception
    // beneath an error that wraps it. PyException_SetCause takes over the reference it is given,
    // hence the inc_ref.
    PyException_SetCause(error.ptr(), cause.value().inc_ref().ptr());
    raise(exc_type, error);
}

void raise_cannot_fix(const std::string &what, const py::error_already_set &e) {
    raise_from(PyExc_ValueError, "Cannot fix " + what + ": " + describe(e), e);
}

std::string package_name() { return "quillmend.staticanalysis"; }

py::module_ import_package_module(const std::string &relative) {
    return py::module_::import((package_name() + "." + relative).c_str());
}

void load_dependencies(std::initializer_list<const char *> libraries,
                       std::initializer_list<py::module_ (*)()> package_modules) {
    for (const char *name : libraries) py::module_::import(name);
    for (auto module : package_modules) module();
}

py::object package_logger(const std::string &relative) {
    return py::module_::import("logging").attr("getLogger")(package_name() + "." + relative);
}

}  // namespace qm

namespace qm {

void without_warning(py::handle category, const char *message, const std::function<void()> &body) {
    py::object scope = py::module_::import("warnings").attr("catch_warnings")();
    scope.attr("__enter__")();
    UndoneInForkedChild undone(scope.attr("__exit__"), py::make_tuple(py::none(), py::none(), py::none()));
    try {
        // The filter goes in after `__enter__`, which saves the filters that `__exit__` puts back.
        // `message` is a regular expression matched against the start of the warning's text.
        py::module_::import("warnings").attr("filterwarnings")("ignore", "message"_a = message, "category"_a = category);
        body();
    } catch (...) {
        scope.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    scope.attr("__exit__")(py::none(), py::none(), py::none());
}

}  // namespace qm
