// Commands as the unit tests and the render fuzzer build them: a row found
// by its keyword, fields set by their index chosen at run time, and commands
// that own a copy of their bytes. The module itself knows each row at
// compile time and keeps its commands in Python objects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/render.hpp"

namespace pellacor::commands {

// The row of a keyword.
constexpr std::optional<CommandId> find_command(std::string_view keyword) {
    for (std::size_t id = 0; id < kCommandCount; ++id) {
        if (kCommands[id].keyword == keyword) return static_cast<CommandId>(id);
    }
    return std::nullopt;
}

namespace values_detail {

// Whether row `row` has a field `index`, a text one or one that is not.
template <CommandId row, std::size_t index>
constexpr bool has_field(bool text) {
    if constexpr (index < kCommands[row].field_count) {
        return (kCommands[row].fields()[index].type == FieldType::Text) == text;
    } else {
        return false;
    }
}

// Sets field `index` of a draft of row `row`, a text or a number as `Value` is.
template <typename Value, CommandId row, std::size_t index>
void set_at(Draft& draft, Value value) {
    constexpr bool text = std::is_same_v<Value, std::string_view>;
    if constexpr (!has_field<row, index>(text)) {
        throw std::invalid_argument(text ? "no text field of that index" : "no number field of that index");
    } else if constexpr (text) {
        draft.set_text<row, index>(value);
    } else {
        draft.set_number<row, index>(value);
    }
}

// set_at for each row and field index, by row * kMaxFields + index.
template <typename Value>
inline constexpr auto kSetters = []<std::size_t... cells>(std::index_sequence<cells...>) {
    return std::array<void (*)(Draft&, Value), sizeof...(cells)>{
        &set_at<Value, static_cast<CommandId>(cells / kMaxFields), cells % kMaxFields>...};
}(std::make_index_sequence<kCommandCount * kMaxFields>{});

template <CommandId row>
std::size_t kept_text_size(CommandView command) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < kCommands[row].field_count; ++i) {
        if (kCommands[row].fields()[i].type == FieldType::Text) {
            size += load<std::uint64_t>(command.fixed() + layout_of(row).offsets[i]);
        }
    }
    return size;
}

struct Writer {
    std::size_t (*draft_text_size)(const Draft& draft);
    void (*write)(const Draft& draft, std::byte* out);
    std::size_t (*kept_text_size)(CommandView command);
};

inline constexpr auto kWriters = []<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<Writer, kCommandCount>{
        Writer{&text_size<row>, &write_command<row>, &kept_text_size<row>}...};
}(std::make_index_sequence<kCommandCount>{});

}  // namespace values_detail

// Field `index` of the draft's row, as Draft::set_number and set_text set it
// for a row and field known at compile time.
inline void set_number(Draft& draft, std::size_t index, std::int64_t number) {
    values_detail::kSetters<std::int64_t>.at(draft.id() * kMaxFields + index)(draft, number);
}

inline void set_text(Draft& draft, std::size_t index, std::string_view text) {
    values_detail::kSetters<std::string_view>.at(draft.id() * kMaxFields + index)(draft, text);
}

// A command with its own copy of the bytes: a plain value.
class Command {
public:
    explicit Command(const Draft& draft) {
        const values_detail::Writer& writer = values_detail::kWriters[draft.id()];
        bytes_.resize(layout_of(draft.id()).fixed_size + writer.draft_text_size(draft));
        writer.write(draft, bytes_.data());
    }

    // A copy of a command kept elsewhere.
    explicit Command(CommandView command) {
        const std::size_t size =
            layout_of(command.id()).fixed_size + values_detail::kWriters[command.id()].kept_text_size(command);
        bytes_.assign(command.fixed(), command.fixed() + size);
    }

    CommandView view() const { return CommandView(bytes_.data()); }
    CommandId id() const { return view().id(); }

private:
    std::vector<std::byte> bytes_;
};

inline std::optional<LineBreak> append_line(const Command& command, std::string& out, std::size_t room_after = 0) {
    return append_line(command.view(), out, room_after);
}

}  // namespace pellacor::commands
