// The module constant and the Codes class of the model field rules.
#include "columns.hpp"
#include "messages.hpp"

namespace columns {

void init_codes(py::module_ &m) {
    m.attr("MAX_CHARFIELD_LENGTH") = py::int_(MAX_CHARFIELD_LENGTH);
    qm::make_codes(m, MESSAGES);
}

}  // namespace columns
