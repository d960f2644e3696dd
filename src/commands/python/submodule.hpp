// The submodule commands: the class Command, and the value and constants
// classes as attributes made on first use.
#pragma once

#include "binding/python.hpp"

namespace pellacor::commands::python {

// Creates the submodule commands and attaches it to `root`. False with an
// exception set on failure.
bool register_submodule(PyObject* root);

}  // namespace pellacor::commands::python
