// The Python classes of the named values: ECM and Channels, made from the
// tables of value_classes.hpp, and the four constants classes, made from the
// catalogue of constants.hpp. They are in no module: the submodule commands
// gives them as attributes made on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/python.hpp"
#include "constants.hpp"
#include "value_classes.hpp"

namespace pellacor::python {

// The Python class of a value type, created on first use; borrowed reference,
// or null with an exception set.
PyObject* value_class(ValueClass which);

// The member number held by an instance of the class; nothing, with a
// TypeError naming `argument` set, when `object` is not one.
std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument);

// The Python class of a kind, created (with its class attributes) on first
// use; borrowed reference, or null with an exception set.
PyObject* constant_class(ConstantKind kind);

// The catalogue index held by an instance of the kind's class; nothing, with
// a TypeError naming `argument` set, when `object` is not one.
std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument);

}  // namespace pellacor::python
