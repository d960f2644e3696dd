// Fatal errors reach Python as PanicException, which derives from
// BaseException so that `except Exception` does not swallow them.
#pragma once

#include "binding/python.hpp"

namespace pellacor::binding {

// A new class PanicException; null with an exception set.
PyObject* create_panic_exception();

}  // namespace pellacor::binding
