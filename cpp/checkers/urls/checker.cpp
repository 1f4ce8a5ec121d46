// URL configuration: duplicate URL names, reverse_lazy where reverse would do.
#include "urls.hpp"

namespace urls {
namespace {

const std::initializer_list<qm::Message> MESSAGES = {
    {"C6001", "non-unique-url-name", "Non unique URL name"},
    {"C6002", "reverse-lazy-misuse", "Using reverse_lazy when reverse would be better"},
};

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    qm::make_checker(m, "urls", qm::message_table(MESSAGES), qm::option_table({}), {});
}

}  // namespace urls
