// The submodule client: PellacorClient, sum_as_string and PanicException.
#pragma once

#include "binding/python.hpp"

namespace pellacor::client::python {

// Creates the submodule client and attaches it to `root`. False with an
// exception set on failure.
bool register_submodule(PyObject* root);

}  // namespace pellacor::client::python
