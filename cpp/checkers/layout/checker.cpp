// Model layout: models per module, member order, shared name prefixes.
#include "layout.hpp"

namespace layout {
namespace {

const std::initializer_list<qm::Message> MESSAGES = {
    {"C3000", "tall-models", "To many models"},
    {"C3002", "model-method-order", "Wrong method order"},
    {"C3003", "model-common-prefix", "Common application prefix"},
};

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    py::tuple options = qm::option_table({
        {"max-models", "int", py::int_(10), "<int>", "Maximum number of models per module"},
        {"min-common-model-prefix-length", "int", py::int_(4), "<int>", "Minimum length of model prefixes"},
        {"max-common-model-prefix", "int", py::int_(4), "<int>",
         "Maximum number of models that can have the same prefix"},
    });
    qm::make_checker(m, "models", qm::message_table(MESSAGES), options, {});
}

}  // namespace layout
