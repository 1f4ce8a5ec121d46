// The engine's JSON reporter turning every reported message into a record (linter form).
#include "checker.hpp"

namespace checker {
namespace {

// Record key -> field of the engine's message, in record order.
const std::pair<const char *, const char *> RECORD_FIELDS[] = {
    {"type", "category"}, {"module", "module"}, {"obj", "obj"},         {"line", "line"},         {"column", "column"},
    {"path", "path"},     {"symbol", "symbol"}, {"message", "msg"},     {"message-id", "msg_id"},
};

py::dict build_backwards_compatibile_pylint_message(py::object message) {
    if (qm::is_instance(message, QM_IMPORT("collections.abc", "Mapping"))) {
        // dict(message): a new mapping even when the message is a dict already.
        PyObject *copy = PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyDict_Type), message.ptr());
        if (!copy) throw py::error_already_set();
        return py::reinterpret_steal<py::dict>(copy);
    }
    py::dict record;
    for (const auto &field : RECORD_FIELDS) record[field.first] = message.attr(field.second);
    return record;
}

py::object handle_message(py::object self, py::object msg) {
    py::object record = self.attr("build_backwards_compatibile_pylint_message")(msg);
    self.attr("messages").attr("append")(record);
    return py::none();
}

}  // namespace

void init_reporter(py::module_ &m) {
    py::dict ns;
    ns["__doc__"] = "Collects every reported message as a record mapping in `messages`.";
    ns["handle_message"] = qm::method("handle_message", &handle_message, py::arg("self"), py::arg("msg"));
    ns["build_backwards_compatibile_pylint_message"] = qm::staticmethod(
        "build_backwards_compatibile_pylint_message", &build_backwards_compatibile_pylint_message, py::arg("message"));
    qm::make_class(m, "Reporter", py::make_tuple(QM_IMPORT("pylint.reporters", "JSONReporter")), ns);
}

}  // namespace checker
