// The protocol text line of a command: the keyword, then each field as the
// table places it. No quoting and no escaping, so a text that holds a line
// feed or a carriage return is refused rather than written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command.hpp"

namespace pellacor::commands {

// The field whose text would break the line.
struct LineBreak {
    std::string_view keyword;
    std::string_view field;
};

// Appends the line of `command` to `out`. When some text of the line holds a
// line feed or a carriage return, leaves `out` as it was and names the first
// such field.
std::optional<LineBreak> append_line(const Command& command, std::string& out);

// The text of the ValueError for a refused line.
std::string describe(const LineBreak& refusal);

}  // namespace pellacor::commands
