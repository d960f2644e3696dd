// What PellacorClient shows Python beside the command table, said once for
// its binding, its type stubs and its reference: the parameters of its
// constructor with what None gives for each, and the order in which the
// class lists its convenience methods.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/command_table.hpp"

namespace pellacor::client {

// What None gives for a parameter of the constructor.
enum class WhenNone : std::uint8_t {
    Refused,          // nothing: None is refused, as for a required field
    Number,           // the parameter's `number`
    Text,             // the parameter's `text`
    DefaultPassword,  // the module's default password, a build setting
};

struct ConstructorParameter {
    std::string_view name;
    commands::FieldType type;  // U16 or Text, converted as a command field of that type
    WhenNone when_none;
    std::uint16_t number = 0;
    std::string_view text = {};
    std::string_view takes = {};  // for the reference: what a text must be, when not any
};

// PellacorClient(server, control_port, transport_channel_port, username,
// password), in the order of the members of Settings.
inline constexpr ConstructorParameter kConstructorParameters[] = {
    {.name = "server", .type = commands::FieldType::Text, .when_none = WhenNone::Refused,
     .takes = "an IPv4 or IPv6 address literal with nothing around it, else `ValueError`"},
    {.name = "control_port", .type = commands::FieldType::U16, .when_none = WhenNone::Number, .number = 1234},
    {.name = "transport_channel_port", .type = commands::FieldType::U16, .when_none = WhenNone::Number,
     .number = 1235},
    {.name = "username", .type = commands::FieldType::Text, .when_none = WhenNone::Text, .text = "user1"},
    {.name = "password", .type = commands::FieldType::Text, .when_none = WhenNone::DefaultPassword},
};

inline constexpr std::size_t kConstructorParameterCount = std::size(kConstructorParameters);

// A port is a number and None gives one; a text is refused or gives a text.
static_assert(std::ranges::all_of(kConstructorParameters, [](const ConstructorParameter& parameter) {
    if (parameter.type == commands::FieldType::U16) return parameter.when_none == WhenNone::Number;
    return parameter.type == commands::FieldType::Text && parameter.when_none != WhenNone::Number;
}));

// The convenience methods that the class lists ahead of the others, which
// follow in command order.
inline constexpr std::string_view kMethodsListedFirst[] = {"get_version"};

// The commands in the order of their convenience methods in the class.
inline constexpr std::array<commands::CommandId, commands::kCommandCount> kMethodOrder = [] {
    std::array<commands::CommandId, commands::kCommandCount> order{};
    std::array<bool, commands::kCommandCount> listed{};
    std::size_t next = 0;
    auto list = [&](std::size_t id) {
        order[next++] = static_cast<commands::CommandId>(id);
        listed[id] = true;
    };
    for (std::string_view method : kMethodsListedFirst) {
        std::size_t id = 0;
        while (commands::kCommands[id].method != method) {
            if (++id == commands::kCommandCount) throw "kMethodsListedFirst names no convenience method";
        }
        list(id);
    }
    for (std::size_t id = 0; id < commands::kCommandCount; ++id) {
        if (!listed[id]) list(id);
    }
    return order;
}();

}  // namespace pellacor::client
