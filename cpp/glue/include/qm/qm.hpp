// The shared glue every extension module of the package uses.
#pragma once
#include "qm/errors.hpp"
#include "qm/files.hpp"
#include "qm/lazy.hpp"
#include "qm/modules.hpp"
#include "qm/project_modules.hpp"
#include "qm/names.hpp"
#include "qm/nodes.hpp"
#include "qm/peers.hpp"
#include "qm/pyclass.hpp"
#include "qm/rules.hpp"
#include "qm/run_cache.hpp"
#include "qm/tree_cache.hpp"
