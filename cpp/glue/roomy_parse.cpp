#include "qm/roomy_parse.hpp"

#include <pthread.h>

#include <string>

#include "qm/errors.hpp"
#include "qm/names.hpp"

namespace qm {
namespace {

// The interpreters whose parser sets no limit to the nesting it follows.
constexpr bool PARSER_UNBOUNDED = PY_VERSION_HEX < 0x030B0000;

// Below this length a text cannot nest deeper than the stack of any thread a host runs takes: each level
// takes at least one character and, at most, a few hundred bytes of stack.
constexpr Py_ssize_t ROOMY_FROM = 4096;

// The stack of the parsing thread: room for a level per character, at several times what a level takes.
size_t stack_for(Py_ssize_t length) {
    return (size_t{16} << 20) + static_cast<size_t>(length) * 512;
}

struct ParseJob {
    PyObject *parse, *args, *kwargs;
    PyObject *result = nullptr;
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
};

void *run_parse(void *pointer) {
    ParseJob &job = *static_cast<ParseJob *>(pointer);
    PyGILState_STATE state = PyGILState_Ensure();
    job.result = PyObject_Call(job.parse, job.args, job.kwargs);
    if (!job.result) PyErr_Fetch(&job.type, &job.value, &job.trace);
    PyGILState_Release(state);
    return nullptr;
}

// The attribute of astroid's builder module that parses the text of a tree.
constexpr const char *PARSE_STRING = "_parse_string";

py::handle builder_module() { return QM_IMPORT("astroid", "builder"); }

// astroid's parsing step `original` (_parse_string(data, type_comments=True)) with room.
py::object roomy(py::object original) {
    return py::cpp_function([original](py::args args, py::kwargs kwargs) {
        Py_ssize_t length = args.size() > 0 && PyUnicode_Check(args[0].ptr()) ? PyUnicode_GET_LENGTH(args[0].ptr()) : 0;
        return parse_with_room(original, args, kwargs, length);
    });
}

}  // namespace

py::object parse_with_room(py::handle parse, py::tuple args, py::dict kwargs, Py_ssize_t length) {
    if (!PARSER_UNBOUNDED || length < ROOMY_FROM) return py::reinterpret_borrow<py::object>(parse)(*args, **kwargs);
    ParseJob job{parse.ptr(), args.ptr(), kwargs.ptr()};
    std::string no_room = "no room to parse a text of " + std::to_string(length) + " characters";
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) raise(PyExc_MemoryError, no_room);
    int failed = pthread_attr_setstacksize(&attributes, stack_for(length));
    if (!failed) {
        py::gil_scoped_release released;
        pthread_t thread;
        failed = pthread_create(&thread, &attributes, run_parse, &job);
        if (!failed) pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attributes);
    if (failed) raise(PyExc_MemoryError, no_room);
    if (!job.result) {
        PyErr_Restore(job.type, job.value, job.trace);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(job.result);
}

py::object parse_python(py::handle text, py::dict kwargs) {
    Py_ssize_t length = PyUnicode_Check(text.ptr()) ? PyUnicode_GET_LENGTH(text.ptr())
                        : PyBytes_Check(text.ptr()) ? PyBytes_GET_SIZE(text.ptr())
                                                    : 0;
    return parse_with_room(QM_IMPORT("ast", "parse"), py::make_tuple(text), kwargs, length);
}

RoomyTreeParses::RoomyTreeParses() {
    if (!PARSER_UNBOUNDED) return;
    py::handle builder = builder_module();
    py::object original = attr_or(builder, QM_NAME(PARSE_STRING), py::none());
    if (original.is_none()) return;  // a library of another shape: left as it is
    py::object replacement = roomy(original);
    undone_.emplace(builder, QM_NAME(PARSE_STRING));
    builder.attr(QM_NAME(PARSE_STRING)) = replacement;
    replaced_ = original.release().ptr();
}

RoomyTreeParses::~RoomyTreeParses() {
    if (!replaced_) return;
    put_back_attribute(builder_module(), QM_NAME(PARSE_STRING), replaced_);
    Py_DECREF(replaced_);
}

}  // namespace qm
