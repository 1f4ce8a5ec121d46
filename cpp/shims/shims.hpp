// The parts of the shims module, each defining its names on the module.
#pragma once
#include "qm/qm.hpp"

namespace shims {
namespace py = pybind11;

void init_orm(py::module_ &m);       // QuerySetNode, the model predicates and inference shims, register_transforms
void init_settings(py::module_ &m);  // BuilderWithSettingsTransforms and its two settings-file transforms

using qm::safe_infer;

using qm::truthy;

// name == text, for Python texts (an identity check first: parsed identifiers are interned).
inline bool same_text(py::handle name, py::handle text) {
    int r = PyObject_RichCompareBool(name.ptr(), text.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

}  // namespace shims
