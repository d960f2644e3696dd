// Adding names to a module: each addition also appends the name to the
// module's __all__, which the first addition creates.
#pragma once

#include "binding/python.hpp"

namespace pellacor::binding {

// Appends `name` to __all__, then sets the attribute (a new reference is
// taken; `value` stays the caller's). False with an exception set on failure.
bool add_to_module(PyObject* module, const char* name, PyObject* value);

// The same, under the object's own __name__.
bool add_named(PyObject* module, PyObject* value);

}  // namespace pellacor::binding
