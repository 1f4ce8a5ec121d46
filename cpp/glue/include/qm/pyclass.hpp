// Defining Python classes that derive from Python classes, from C++.
// Everything here runs with the GIL held (module init or a call from Python).
#pragma once
#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

namespace qm {
namespace py = pybind11;
using namespace pybind11::literals;

// Compile-time guard: a lambda whose deduced return type is a pybind11 *accessor* (the result of
// `obj.attr("x")` or `obj[key]`) returns a proxy that still points at `obj`; when `obj` is a local
// it is gone by the time pybind11 converts the result. Declare `-> py::object` on such lambdas.
namespace detail {
template <typename T> struct is_accessor : std::false_type {};
template <typename P> struct is_accessor<py::detail::accessor<P>> : std::true_type {};
template <typename Sig> struct sig_ret;
template <typename R, typename... A> struct sig_ret<R(A...)> { using type = R; };
template <typename F> constexpr void check_return() {
    using Sig = py::detail::function_signature_t<std::remove_reference_t<F>>;
    static_assert(!is_accessor<std::decay_t<typename sig_ret<Sig>::type>>::value,
                  "lambda returns a pybind11 accessor (obj.attr(...)/obj[...]): declare '-> py::object'");
}
}  // namespace detail

// m.def() with the accessor check.
template <typename F, typename... Extra>
void def(py::module_ &m, const char *name, F &&f, const Extra &...extra) {
    detail::check_return<F>();
    m.def(name, std::forward<F>(f), extra...);
}

namespace detail {
// A cpp_function named `name`, wrapped by `wrap` (PyInstanceMethod_New, PyStaticMethod_New or
// PyClassMethod_New) for storing on a class.
template <typename F, typename... Extra>
py::object class_member(PyObject *(*wrap)(PyObject *), const char *name, F &&f, const Extra &...extra) {
    check_return<F>();
    py::cpp_function fn(std::forward<F>(f), py::name(name), extra...);
    PyObject *member = wrap(fn.ptr());
    if (!member) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(member);
}
}  // namespace detail

// A callable that binds like a Python `def` when stored on a class (receives `self`).
// Never name it "__init__" or "__setstate__": pybind11 would treat it as one of its own
// constructors. Use init() for __init__.
template <typename F, typename... Extra>
py::object method(const char *name, F &&f, const Extra &...extra) {
    return detail::class_member(PyInstanceMethod_New, name, std::forward<F>(f), extra...);
}

// __init__: a method with an internal name; store it under the key "__init__".
template <typename F, typename... Extra>
py::object init(F &&f, const Extra &...extra) {
    return method("__init_impl__", std::forward<F>(f), extra...);
}

template <typename F, typename... Extra>
py::object staticmethod(const char *name, F &&f, const Extra &...extra) {
    return detail::class_member(PyStaticMethod_New, name, std::forward<F>(f), extra...);
}

template <typename F, typename... Extra>
py::object classmethod(const char *name, F &&f, const Extra &...extra) {
    return detail::class_member(PyClassMethod_New, name, std::forward<F>(f), extra...);
}

// property(fget[, fset]); property passes the instance itself, so no method wrapper is needed.
template <typename G>
py::object property(G &&getter) {
    detail::check_return<G>();
    return py::module_::import("builtins").attr("property")(py::cpp_function(std::forward<G>(getter)));
}
template <typename G, typename S>
py::object property(G &&getter, S &&setter) {
    detail::check_return<G>();
    return py::module_::import("builtins").attr("property")(
        py::cpp_function(std::forward<G>(getter)), py::cpp_function(std::forward<S>(setter)));
}

// Build a class as a `class` statement would: type(name, bases, namespace), honouring the bases'
// metaclass, __init_subclass__ and __set_name__. __module__/__qualname__ are set so that repr and
// pickling by reference (the lint engine's parallel jobs) see "package.module.Name". The class is
// stored on the module under its name.
py::object make_class(py::handle module, const char *name, py::tuple bases, py::dict ns);

}  // namespace qm
