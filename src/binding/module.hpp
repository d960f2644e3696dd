// Adding names and submodules to a module: each addition also appends the
// name to the module's __all__, which the first addition creates.
#pragma once

#include "binding/python.hpp"

namespace pellacor::binding {

// Appends `name` to __all__, then sets the attribute (a new reference is
// taken; `value` stays the caller's). False with an exception set on failure.
bool add_to_module(PyObject* module, const char* name, PyObject* value);

// The same, under the object's own __name__.
bool add_named(PyObject* module, PyObject* value);

// Creates a module named `name`, which is not entered in the interpreter's
// table of imported modules, has `fill` add its attributes, then adds it to
// `parent` under its name. False, with an exception set, when a step fails;
// the new module is then released.
bool add_submodule(PyObject* parent, const char* name, bool (*fill)(PyObject* module));

}  // namespace pellacor::binding
