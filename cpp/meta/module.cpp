#include "qm/qm.hpp"

PYBIND11_MODULE(meta, m) {
    m.doc() = "Project discovery and configuration: pyproject.toml, code style, manage.py, settings modules and the files to check.";
}
