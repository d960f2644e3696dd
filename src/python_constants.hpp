// The Python classes of the named constants, made from the catalogue of
// constants.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/python.hpp"
#include "constants.hpp"

namespace pellacor::python {

// The Python class of a kind, created (with its class attributes) on first
// use; borrowed reference, or null with an exception set.
PyObject* constant_class(ConstantKind kind);

// The catalogue index held by an instance of the kind's class; nothing, with
// a TypeError naming `argument` set, when `object` is not one.
std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument);

}  // namespace pellacor::python
