// The two numeric value types of the protocol, ECM and Channels: a command
// field of either type is written on the line as the member's number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct _object;
typedef struct _object PyObject;

namespace pellacor {

struct EnumMember {
    std::string_view name;
    std::uint16_t value;
};

// Fax error-correction mode (16-bit).
inline constexpr std::array<EnumMember, 4> kEcmMembers{{
    {"No", 0},
    {"ECM64", 64},
    {"ECM128", 128},
    {"ECM256", 256},
}};

// Audio channel count (8-bit).
inline constexpr std::array<EnumMember, 2> kChannelsMembers{{
    {"Mono", 1},
    {"Stereo", 2},
}};

// The Python classes of the two types, by their names, in the order of
// python::ValueClass.
struct ValueClassInfo {
    std::string_view name;
    std::span<const EnumMember> members;
};

inline constexpr ValueClassInfo kValueClasses[] = {
    {"ECM", kEcmMembers},
    {"Channels", kChannelsMembers},
};

namespace python {

enum class ValueClass : std::uint8_t { Ecm, Channels };

// The Python class of a value type, created on first use; borrowed reference,
// or null with an exception set.
PyObject* value_class(ValueClass which);

// The member number held by an instance of the class; nothing, with a
// TypeError naming `argument` set, when `object` is not one.
std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument);

}  // namespace python
}  // namespace pellacor
