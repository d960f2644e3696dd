// The two numeric value types of the protocol, ECM and Channels: a command
// field of either type is written on the line as the member's number. Their
// Python classes are made from these tables in python/named_value_classes.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

enum class ValueClass : std::uint8_t { Ecm, Channels };

// The two types, by the names of their Python classes, in the order of
// ValueClass.
struct ValueClassInfo {
    std::string_view name;
    std::span<const EnumMember> members;
    std::string_view description;  // for the stubs and the reference
};

inline constexpr ValueClassInfo kValueClasses[] = {
    {"ECM", kEcmMembers, "Fax error-correction mode"},
    {"Channels", kChannelsMembers, "Audio channel count"},
};

constexpr const ValueClassInfo& value_class_info(ValueClass which) { return kValueClasses[static_cast<std::size_t>(which)]; }

}  // namespace pellacor
