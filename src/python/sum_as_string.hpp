// The small arithmetic function that the root module and the submodule
// client each carry a copy of.
#pragma once

#include "binding/python.hpp"

namespace pellacor::python {

// A new built-in function sum_as_string bound to `module`.
PyObject* new_sum_as_string(PyObject* module);

}  // namespace pellacor::python
