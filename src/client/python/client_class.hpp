// The Python face of the client: the class PellacorClient, and
// PanicException, which its fatal errors raise.
#pragma once

#include "binding/python.hpp"

namespace pellacor::client::python {

// The class PellacorClient, created on first use; borrowed reference, or
// null with an exception set.
PyObject* client_class();

// The class PanicException, the same way.
PyObject* panic_exception();

}  // namespace pellacor::client::python
