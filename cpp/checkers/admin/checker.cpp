// Admin placement: ModelAdmin classes belong in the application's admin module.
#include "admin.hpp"

namespace admin {
namespace {

constexpr qm::Message MESSAGES[] = {
    {"C5000", "misplaced-admin-class", "Admin class should be in admin.py"},
};

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_checker(m, "admin", MESSAGES, qm::option_table({}), placement_hooks());
}

}  // namespace admin
