// The messages of the model field rules (read by Codes and the checker) and their ids.
#pragma once
#include "qm/qm.hpp"

namespace columns {

constexpr qm::Message MESSAGES[] = {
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

namespace ids {
constexpr const char *C2000 = "C2000";  // nullable-string-field
constexpr const char *C2001 = "C2001";  // tall-model
constexpr const char *C2002 = "C2002";  // redundant-default-args
constexpr const char *C2003 = "C2003";  // field-null-not-blank
constexpr const char *C2004 = "C2004";  // brittle-unique-for
constexpr const char *C2005 = "C2005";  // missing-related-name
constexpr const char *C2006 = "C2006";  // huge-max-length
constexpr const char *C2008 = "C2008";  // deprecated-nullboolean-field
constexpr const char *C2011 = "C2011";  // non-unique-primary
}  // namespace ids

}  // namespace columns
