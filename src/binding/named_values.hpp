// Classes of named values: no constructor, and the only instances are the
// values made with the class, as its class attributes, each holding a small
// number (a member's value, a catalogue index).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "binding/types.hpp"

namespace pellacor::binding {

struct NamedValue {
    std::string_view name;  // a literal: handed to the C API as it stands
    std::uint16_t number;
};

// The class, with `slots` besides the constructor refusal and deallocation.
PyObject* create_named_values_class(std::string_view name, std::vector<PyType_Slot> slots,
                                    const std::vector<NamedValue>& values);

// The number held by an instance of such a class.
std::uint16_t number_held(PyObject* instance);

// The number held by `object` when it is an instance of `type`; nothing,
// with a TypeError naming `argument` set, otherwise.
std::optional<std::uint16_t> number_of(PyObject* type, PyObject* object, std::string_view argument);

}  // namespace pellacor::binding
