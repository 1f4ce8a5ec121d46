// What loading the driver builds once: the progress display class, the rule checker lists, the
// module logger and the message-id to symbol store.
#include <string>
#include <vector>

#include "checker.hpp"

namespace checker {
namespace {

namespace peer = qm::peer;

// The `Checker` of each rule module that every linter registers, in registration order.
const std::vector<py::object (*)()> PYTHON_RULE_CHECKERS = {
    peer::admin::Checker,      peer::settings::Checker,  peer::columns::Checker, peer::layout::Checker,
    peer::migrations::Checker, peer::retrieval::Checker, peer::urls::Checker,
};

// The `Checker` of each rule module that runs over templates.
const std::vector<py::object (*)()> HTML_RULE_CHECKERS = {peer::templates::Checker};

py::object progress_class() {
    try {
        return py::module_::import("rich.progress").attr("Progress");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        // Without the console package every use of the display is accepted and does nothing.
        return py::module_::import("unittest.mock").attr("MagicMock");
    }
}

py::list checker_classes(const std::vector<py::object (*)()> &checkers) {
    py::list classes;
    for (auto checker_class : checkers) classes.append(checker_class());
    return classes;
}

// Python's `template, symbol, description = value`, with its errors.
py::object symbol_of(py::handle value) {
    std::vector<py::object> items;
    for (py::handle item : py::iter(value)) {
        if (items.size() == 3) qm::raise(PyExc_ValueError, "too many values to unpack (expected 3)");
        items.push_back(py::reinterpret_borrow<py::object>(item));
    }
    if (items.size() < 3)
        qm::raise(PyExc_ValueError,
                  "not enough values to unpack (expected 3, got " + std::to_string(items.size()) + ")");
    return items[1];
}

py::dict build_message_id_symbol_store(py::list python_classes, py::list html_classes) {
    py::dict store;
    for (py::list classes : {python_classes, html_classes})
        for (py::handle cls : classes)
            for (py::handle entry : cls.attr("msgs").attr("items")()) {
                py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
                store[pair[0]] = symbol_of(pair[1]);
            }
    return store;
}

}  // namespace

py::module_ this_module() { return qm::peer::checker::module(); }

void init_registration(py::module_ &m) {
    // Loaded with the driver, in this order: the rule modules, then the modules the driver calls.
    qm::load_dependencies({}, {peer::admin::module, peer::migrations::module, peer::columns::module, peer::layout::module,
                               peer::retrieval::module, peer::settings::module, peer::urls::module,
                               peer::templates::module, peer::dependencies::module, peer::message_templates::module,
                               peer::meta::module, peer::render::module, peer::helpers::module});
    m.attr("Progress") = progress_class();
    py::list python_classes = checker_classes(PYTHON_RULE_CHECKERS);
    py::list html_classes = checker_classes(HTML_RULE_CHECKERS);
    m.attr("python_checker_classes") = python_classes;
    m.attr("html_checker_classes") = html_classes;
    m.attr("logger") = qm::module_logger(m);
    m.attr("message_id_symbol_store") = build_message_id_symbol_store(python_classes, html_classes);
}

}  // namespace checker
