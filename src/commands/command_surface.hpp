// What the class Command shows Python beside the command table, said once
// for its type stubs and its reference.
#pragma once

#include <string_view>

#include "messages.hpp"

namespace pellacor::commands {

namespace shown {
inline constexpr std::string_view kConversionBefore =
    "An argument of the wrong type raises `TypeError`, whose message names it; an integer out of its range raises "
    "`OverflowError`, whose message does not. Either carries a note (PEP 678, shown under the message) that names "
    "the argument and its range or type: `Command.call_make(7, \"100\", 30000, None, None, 300, None)` raises "
    "`OverflowError` \"";
inline constexpr std::string_view kConversionBetween = "\" with the note \"";
inline constexpr std::string_view kConversionAfter = "\".";
inline constexpr std::string_view kPrivacy = "privacy";
inline constexpr std::string_view kValue = "300";
inline constexpr std::string_view kMin = "0";
inline constexpr std::string_view kMax = "255";
}  // namespace shown

// How every constructor and method reports an argument that it refuses.
inline constexpr std::string_view kConversionErrors =
    messages::joined<shown::kConversionBefore, messages::kIntegerOutOfRange, shown::kConversionBetween,
                     messages::kArgument, shown::kPrivacy, messages::kArgumentEnd, shown::kValue, messages::kNoteNotIn,
                     shown::kMin, messages::kRangeTo, shown::kMax, shown::kConversionAfter>;

// How rendering refuses a line break.
inline constexpr std::string_view kLineBreaks =
    "A text holding a line feed or a carriage return is refused with `ValueError` when its command is rendered, so "
    "nothing of it is sent.";

// The class, before its members (the stubs add the two texts above).
inline constexpr std::string_view kCommandDoc[] = {
    "A command of the server's control protocol: an instance of one of the variant classes `Command.<Name>` "
    "(named `Command_<Name>` at run time), made by its static constructor, such as `Command.call_make(...)`, and "
    "never changed.",
    "`str(command)` gives its protocol line; `command._0` and `command[0]` give its record, an opaque copy of its "
    "parameters, which `Command.<Name>(record)` makes into the command again. `Command()` raises `TypeError`: the "
    "class has no constructor of its own.",
};

}  // namespace pellacor::commands
