// The protocol text line of a command: the keyword, then each field as the
// table places it. No quoting and no escaping, so a text that holds a line
// feed or a carriage return is refused rather than written.
//
// The line is written in one go into room of its exact size: line_size, then
// write_line. The code for each row is made from the table at compile time:
// the keyword and each field's " <key>=" are constants of the row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command.hpp"
#include "commands/decimal.hpp"

namespace pellacor::commands {

// The field whose text would break the line.
struct LineBreak {
    std::string_view keyword;
    std::string_view field;
};

// What the sender puts after a line, in the room left for it: the key of
// the tag, the tag (at most 20 digits) and a line feed.
inline constexpr std::string_view kTagKey = " COMMANDTAG=";
inline constexpr std::size_t kTagRoom = kTagKey.size() + 20 + 1;

// The text of the ValueError for a refused line.
std::string describe(const LineBreak& refusal);

namespace render_detail {

// Constant names, keywords and keys are written as they stand, unchecked.
constexpr bool plain_ascii(std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}
static_assert([] {
    for (const Constant& constant : kConstants) {
        if (!plain_ascii(constant.name)) return false;
    }
    for (const CommandRow& row : kCommands) {
        if (!plain_ascii(row.keyword)) return false;
        for (const Field& field : row.fields()) {
            if (!plain_ascii(field.lead())) return false;
        }
    }
    return true;
}());

// The texts of a kept command, one after the other in field order.
class KeptTexts {
public:
    explicit KeptTexts(const char* first) : next_(first) {}
    std::string_view take(std::size_t, std::size_t size) {
        std::string_view text(next_, size);
        next_ += size;
        return text;
    }

private:
    const char* next_;
};

// The texts of a draft, where they are.
class DraftTexts {
public:
    explicit DraftTexts(const Draft& draft) : draft_(draft) {}
    std::string_view take(std::size_t ordinal, std::size_t) const { return draft_.text(ordinal); }

private:
    const Draft& draft_;
};

template <CommandId row, std::size_t index>
inline constexpr Field kField = kCommands[row].fields()[index];

template <CommandId row, std::size_t index>
inline constexpr std::size_t kOffset = layout_of(row).offsets[index];

// The value of a field that is no text, as it stands on the line.
template <CommandId row, std::size_t index>
std::size_t value_size(const std::byte* fixed) {
    constexpr Field field = kField<row, index>;
    const std::int64_t number = load_number(field.type, fixed + kOffset<row, index>);
    if constexpr (constant_kind(field.type).has_value()) {
        return kConstants[static_cast<std::size_t>(number)].name.size();
    } else if constexpr (field.type == FieldType::I16 || field.type == FieldType::I64) {
        return signed_decimal_size(number);
    } else {
        return decimal_size(static_cast<std::uint64_t>(number));
    }
}

template <CommandId row, std::size_t index>
char* write_value(const std::byte* fixed, std::size_t size, char* out) {
    constexpr Field field = kField<row, index>;
    const std::int64_t number = load_number(field.type, fixed + kOffset<row, index>);
    if constexpr (constant_kind(field.type).has_value()) {
        std::memcpy(out, kConstants[static_cast<std::size_t>(number)].name.data(), size);
        return out + size;
    } else if constexpr (field.type == FieldType::I16 || field.type == FieldType::I64) {
        return write_signed_decimal(number, size, out);
    } else {
        return write_decimal(static_cast<std::uint64_t>(number), size, out);
    }
}

template <CommandId row, std::size_t index>
std::size_t field_size(const std::byte* fixed) {
    constexpr Field field = kField<row, index>;
    if (!is_present(fixed, field, index)) return 0;
    if constexpr (field.type == FieldType::Text) {
        return field.lead_size + load<std::uint64_t>(fixed + kOffset<row, index>);
    } else {
        return field.lead_size + value_size<row, index>(fixed);
    }
}

template <CommandId row, std::size_t index, typename Texts>
char* write_field(const std::byte* fixed, Texts& texts, char* out) {
    constexpr Field field = kField<row, index>;
    if constexpr (field.type == FieldType::Text) {
        // An absent text is empty: taking it keeps the kept texts in step.
        const std::size_t size = load<std::uint64_t>(fixed + kOffset<row, index>);
        std::string_view text = texts.take(layout_of(row).text_ordinal[index], size);
        if (!is_present(fixed, field, index)) return out;
        std::memcpy(out, field.lead().data(), field.lead_size);
        out += field.lead_size;
        if (size > 0) std::memcpy(out, text.data(), size);
        return out + size;
    } else {
        if (!is_present(fixed, field, index)) return out;
        std::memcpy(out, field.lead().data(), field.lead_size);
        return write_value<row, index>(fixed, value_size<row, index>(fixed), out + field.lead_size);
    }
}

template <CommandId row>
using FieldIndices = std::make_index_sequence<kCommands[row].field_count>;

template <CommandId row>
std::size_t line_size(const std::byte* fixed) {
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return kCommands[row].keyword.size() + (std::size_t{0} + ... + field_size<row, index>(fixed));
    }(FieldIndices<row>{});
}

template <CommandId row, typename Texts>
char* write_line(const std::byte* fixed, Texts texts, char* out) {
    constexpr std::string_view keyword = kCommands[row].keyword;
    std::memcpy(out, keyword.data(), keyword.size());
    out += keyword.size();
    [&]<std::size_t... index>(std::index_sequence<index...>) {
        ((out = write_field<row, index>(fixed, texts, out)), ...);
    }(FieldIndices<row>{});
    return out;
}

// Appends `size` bytes to `out`, leaving room for `room_after` more; the
// first of them.
char* grow(std::string& out, std::size_t size, std::size_t room_after);

}  // namespace render_detail

// When a text of the command holds a line break: its keyword and the first
// such field.
std::optional<LineBreak> refusal(const std::byte* fixed);
inline std::optional<LineBreak> refusal(CommandView command) { return refusal(command.fixed()); }

// The size of the line of a command that is not refused, and the line itself,
// written at `out`; the end of what was written.
std::size_t line_size(CommandView command);
char* write_line(CommandView command, char* out);

// The same for a draft of row `row`.
template <CommandId row>
std::size_t line_size(const Draft& draft) {
    return render_detail::line_size<row>(draft.fixed());
}

template <CommandId row>
char* write_line(const Draft& draft, char* out) {
    return render_detail::write_line<row>(draft.fixed(), render_detail::DraftTexts(draft), out);
}

// Appends the line of `command` to `out` with one growth, leaving capacity
// for `room_after` bytes more (kTagRoom: the sender's tag goes there without
// another allocation). When some text of the line holds a line feed or a
// carriage return, leaves `out` as it was and names the first such field.
std::optional<LineBreak> append_line(CommandView command, std::string& out, std::size_t room_after = 0);

template <CommandId row>
std::optional<LineBreak> append_line(const Draft& draft, std::string& out, std::size_t room_after = 0) {
    if (auto refused = refusal(draft.fixed())) return refused;
    write_line<row>(draft, render_detail::grow(out, line_size<row>(draft), room_after));
    return std::nullopt;
}

}  // namespace pellacor::commands
