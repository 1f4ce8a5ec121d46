#include "transformer.hpp"
namespace transformer {
void init_files(py::module_ &) {}
}
