// A command value: the row of its command and one value per field of the
// record. Commands are plain values: copying one copies its texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "commands/command_table.hpp"

namespace pellacor::commands {

// The value of one field: absent, a number (integers, booleans as 0 and 1,
// ECM and Channels as their member number, named constants as their index in
// the catalogue) or a text (UTF-8).
using FieldValue = std::variant<std::monostate, std::int64_t, std::string>;

class Command {
public:
    explicit Command(CommandId id) : id_(id) {}

    CommandId id() const { return id_; }
    const CommandSpec& spec() const { return spec_of(id_); }

    FieldValue& operator[](std::size_t field) { return fields_[field]; }
    const FieldValue& operator[](std::size_t field) const { return fields_[field]; }

private:
    CommandId id_;
    std::array<FieldValue, kMaxFields> fields_{};
};

}  // namespace pellacor::commands
