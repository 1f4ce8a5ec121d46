// The lint side of the model field rules: the Checker the lint driver registers.
#include "columns.hpp"
#include "messages.hpp"

namespace columns {
namespace {

py::tuple options_table() {
    return qm::option_table({
        {"max-columns", "int", py::int_(20), "<int>", "Maximum number of fields for a model"},
        {"max-charfield-length", "int", py::int_(MAX_CHARFIELD_LENGTH), "<int>",
         "Maximum size of max_length on a CharField"},
    });
}

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_checker(m, "columns", qm::message_table(MESSAGES), options_table(), {});
}

}  // namespace columns
