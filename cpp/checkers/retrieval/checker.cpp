// Message ids and the lint engine checker of the QuerySet rules.
#include "retrieval.hpp"

namespace retrieval {

namespace {
const std::initializer_list<qm::Message> &message_list() {
    static const std::initializer_list<qm::Message> list = {
        {"C9000", "queryset-length", "Detects using len(queryset) instead of queryset.count()"},
        {"C9001", "indirect-foreign-key", "Traversting foo.bar.pk instead of using foo.bar_pk"},
        {"C9002", "count-instead-exists", "Using count() where exists() could be better"},
        {"C9003", "truthy-instead-exists", "Using truthy/falsey check on queryset when exists could be better"},
    };
    return list;
}
}  // namespace

py::dict messages() { return qm::message_table(message_list()); }

void init_codes(py::module_ &m) { qm::make_codes(m, message_list()); }

void init_checker(py::module_ &m) {
    qm::make_checker(m, "retrieval", messages(), py::tuple(), {});
}

}  // namespace retrieval
