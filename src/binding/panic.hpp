// Fatal errors reach Python as PanicException, which derives from
// BaseException so that `except Exception` does not swallow them.
#pragma once

#include <string_view>

#include "binding/python.hpp"

namespace pellacor::binding {

// The class, created on first use; borrowed reference, or null with an
// exception set.
PyObject* panic_exception();

// Raises PanicException with `message` as its only argument; returns null.
std::nullptr_t raise_panic(std::string_view message);

}  // namespace pellacor::binding
