// Classes of named values: no constructor, and the only instances are the
// values made with the class, as its class attributes, each holding a small
// number (a member's value, a catalogue index).
#pragma once

#include <array>
#include <cstddef>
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

// The classes of one family of named values (ECM and Channels; the kinds of
// constants), `Which` numbering them from 0 to Count - 1. Each is made by
// `make` on first use and kept in its slot of `made` for the life of the
// process.
template <typename Which, std::size_t Count>
class NamedValuesClasses {
public:
    using Make = PyObject* (*)(Which);

    constexpr NamedValuesClasses(std::array<PyObject*, Count>& made, Make make) : made_(made), make_(make) {}

    // Borrowed reference, or null with an exception set.
    PyObject* get(Which which) {
        PyObject*& slot = made_[static_cast<std::size_t>(which)];
        if (!slot) slot = make_(which);
        return slot;
    }

    // The number held by `object` when it is an instance of the class;
    // nothing, with a TypeError naming `argument` set, otherwise.
    std::optional<std::uint16_t> number_of(Which which, PyObject* object, std::string_view argument) {
        PyObject* type = get(which);
        if (!type) return std::nullopt;
        return binding::number_of(type, object, argument);
    }

private:
    std::array<PyObject*, Count>& made_;
    Make make_;
};

}  // namespace pellacor::binding
