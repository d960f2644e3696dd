// The Python classes ECM and Channels, made from the tables of
// value_classes.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/python.hpp"
#include "value_classes.hpp"

namespace pellacor::python {

// The Python class of a value type, created on first use; borrowed reference,
// or null with an exception set.
PyObject* value_class(ValueClass which);

// The member number held by an instance of the class; nothing, with a
// TypeError naming `argument` set, when `object` is not one.
std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument);

}  // namespace pellacor::python
