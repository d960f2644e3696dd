// The Python face of the client: the class PellacorClient and the submodule
// client that publishes it.
#pragma once

#include "binding/python.hpp"

namespace pellacor::client::python {

// Creates the submodule client and attaches it to `root`. False with an
// exception set on failure.
bool register_client_module(PyObject* root);

}  // namespace pellacor::client::python
