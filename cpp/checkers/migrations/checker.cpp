// Migrations: model imports in migrations, data migrations without reverse code.
#include "migrations.hpp"

namespace migrations {
namespace {

const std::initializer_list<qm::Message> MESSAGES = {
    {"C8000", "migration-model-import", "Detects importing model in migration"},
    {"C8001", "missing-reverse-migration", "Detects if migration has no backwards"},
};

}  // namespace

void init_checker(py::module_ &m) {
    qm::make_codes(m, MESSAGES);
    qm::make_checker(m, "migrations", qm::message_table(MESSAGES), qm::option_table({}), {});
}

}  // namespace migrations
