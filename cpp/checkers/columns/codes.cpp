// Message ids of the model field rules, their table for the lint engine, and the module constant.
#include "columns.hpp"
#include "messages.hpp"

namespace columns {

const std::initializer_list<qm::Message> MESSAGES = {
    {"C2000", "nullable-string-field", "Nullable"},
    {"C2001", "tall-model", "Too many fields"},
    {"C2002", "redundant-default-args", "Implicit false"},
    {"C2003", "field-null-not-blank", "Field not nullable"},
    {"C2004", "brittle-unique-for", "Brittle unique"},
    {"C2005", "missing-related-name", "ForeignKey missing"},
    {"C2006", "huge-max-length", "Huge charfield max_length"},
    {"C2008", "deprecated-nullboolean-field", "Nullable BooleanField"},
    {"C2011", "non-unique-primary", "Non-unique primary key"},
};

void init_codes(py::module_ &m) {
    m.attr("MAX_CHARFIELD_LENGTH") = py::int_(MAX_CHARFIELD_LENGTH);
    qm::make_codes(m, MESSAGES);
}

}  // namespace columns
