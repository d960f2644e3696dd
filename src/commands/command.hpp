// A command as the module keeps it: one block of bytes holding a header (the
// row, what its texts mean for the line, which options are present), the
// fixed part of the record, and then the bytes of its texts in field order.
// Each row has a layout of its own, worked out from the table at compile
// time, so a command takes the room of its own fields and no more.
//
// A Draft is a command being built: the fixed part, and views of its texts
// where they already are. A CommandView reads a command that is kept
// elsewhere (in a Python object).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "commands/command_table.hpp"
#include "commands/text_scan.hpp"

namespace pellacor::commands {

// ---- Layout ----

// The header: the row, the first field whose text would break the line
// (kNoField for none), bit 0 set when a text is not ASCII, then one presence
// bit per field (set for present optional fields).
inline constexpr std::size_t kIdOffset = 0;
inline constexpr std::size_t kRefusedOffset = 1;
inline constexpr std::size_t kFlagsOffset = 2;
inline constexpr std::size_t kPresentOffset = 4;
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::uint8_t kNoField = 0xff;
inline constexpr std::uint8_t kNonAsciiFlag = 1;
static_assert(kMaxFields <= 16, "one presence bit per field");

// Bytes of a field's value in the fixed part. A text keeps its length there.
constexpr std::size_t stored_size(FieldType type) {
    switch (type) {
        case FieldType::I64:
        case FieldType::Text: return 8;
        case FieldType::U32: return 4;
        case FieldType::U16:
        case FieldType::I16:
        case FieldType::Ecm: return 2;
        default: return 1;  // U8, Bool, Channels, and a constant's index in the catalogue
    }
}
static_assert(std::size(kConstants) <= 256, "a constant's index fits its byte");

struct Layout {
    std::array<std::uint16_t, kMaxFields> offsets{};
    std::array<std::uint8_t, kMaxFields> text_ordinal{};  // of a text field: its place among the texts
    std::size_t fixed_size = kHeaderSize;
    std::size_t text_count = 0;
};

// The widest values first, so nothing needs padding.
constexpr Layout compute_layout(const CommandRow& row) {
    Layout layout;
    const auto fields = row.fields();
    for (std::size_t width : {8, 4, 2, 1}) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (stored_size(fields[i].type) != width) continue;
            layout.offsets[i] = static_cast<std::uint16_t>(layout.fixed_size);
            layout.fixed_size += width;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == FieldType::Text) layout.text_ordinal[i] = static_cast<std::uint8_t>(layout.text_count++);
    }
    return layout;
}

inline constexpr auto kLayouts = [] {
    std::array<Layout, kCommandCount> layouts;
    for (std::size_t id = 0; id < kCommandCount; ++id) layouts[id] = compute_layout(kCommands[id]);
    return layouts;
}();

inline constexpr std::size_t kMaxFixedSize =
    std::ranges::max_element(kLayouts, {}, &Layout::fixed_size)->fixed_size;
inline constexpr std::size_t kMaxTexts = std::ranges::max_element(kLayouts, {}, &Layout::text_count)->text_count;

constexpr const Layout& layout_of(CommandId id) { return kLayouts[id]; }

template <typename Value>
Value load(const std::byte* at) {
    Value value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename Value>
void store(std::byte* at, Value value) {
    std::memcpy(at, &value, sizeof value);
}

// The number kept for a field that is not text: integers at their width,
// booleans as 0 and 1, ECM and Channels as their member's number, constants
// as their index in the catalogue.
inline std::int64_t load_number(FieldType type, const std::byte* at) {
    switch (type) {
        case FieldType::U16:
        case FieldType::Ecm: return load<std::uint16_t>(at);
        case FieldType::U32: return load<std::uint32_t>(at);
        case FieldType::I16: return load<std::int16_t>(at);
        case FieldType::I64: return load<std::int64_t>(at);
        default: return load<std::uint8_t>(at);
    }
}

inline void store_number(FieldType type, std::byte* at, std::int64_t number) {
    switch (type) {
        case FieldType::U16:
        case FieldType::Ecm: store(at, static_cast<std::uint16_t>(number)); break;
        case FieldType::U32: store(at, static_cast<std::uint32_t>(number)); break;
        case FieldType::I16: store(at, static_cast<std::int16_t>(number)); break;
        case FieldType::I64: store(at, number); break;
        default: store(at, static_cast<std::uint8_t>(number)); break;
    }
}

// Reading the header, the same in a draft and in a kept command.
inline CommandId id_in(const std::byte* fixed) { return load<CommandId>(fixed + kIdOffset); }
inline std::uint16_t present_in(const std::byte* fixed) { return load<std::uint16_t>(fixed + kPresentOffset); }
inline bool is_present(const std::byte* fixed, const Field& field, std::size_t index) {
    return field.required() || (present_in(fixed) >> index & 1) != 0;
}

// The first field, in field order, whose text holds a line break.
inline std::optional<std::size_t> refused_field_in(const std::byte* fixed) {
    std::uint8_t field = load<std::uint8_t>(fixed + kRefusedOffset);
    if (field == kNoField) return std::nullopt;
    return field;
}

inline bool ascii_in(const std::byte* fixed) {
    return (load<std::uint8_t>(fixed + kFlagsOffset) & kNonAsciiFlag) == 0;
}

// ---- Draft ----

class Draft {
public:
    // No optional field present, every required one zero or empty.
    explicit Draft(CommandId id) {
        store(fixed_.data() + kIdOffset, id);
        store(fixed_.data() + kRefusedOffset, kNoField);
    }

    CommandId id() const { return id_in(fixed_.data()); }
    const std::byte* fixed() const { return fixed_.data(); }
    std::string_view text(std::size_t ordinal) const { return texts_[ordinal]; }

    // Each field is set at most once. A text is kept as a view: it must
    // outlive every use of the draft.
    template <CommandId row, std::size_t field>
    void set_number(std::int64_t number) {
        constexpr Field declared = kCommands[row].fields()[field];
        static_assert(declared.type != FieldType::Text);
        store_number(declared.type, fixed_.data() + layout_of(row).offsets[field], number);
        if constexpr (!declared.required()) mark_present(field);
    }

    template <CommandId row, std::size_t field>
    void set_text(std::string_view text) {
        constexpr Field declared = kCommands[row].fields()[field];
        static_assert(declared.type == FieldType::Text);
        if constexpr (!declared.required()) mark_present(field);
        set_text_at(layout_of(row).offsets[field], layout_of(row).text_ordinal[field], field, text);
    }

private:
    void mark_present(std::size_t field) {
        const auto present = static_cast<std::uint16_t>(present_in(fixed_.data()) | 1u << field);
        store(fixed_.data() + kPresentOffset, present);
    }

    // The length in the fixed part, the view among the texts, and what the
    // text means for the line in the header.
    void set_text_at(std::size_t offset, std::size_t ordinal, std::size_t field, std::string_view text) {
        store<std::uint64_t>(fixed_.data() + offset, text.size());
        texts_[ordinal] = text;
        const TextScan scan = scan_text(text);
        if (scan.line_break && field < load<std::uint8_t>(fixed_.data() + kRefusedOffset)) {
            store(fixed_.data() + kRefusedOffset, static_cast<std::uint8_t>(field));
        }
        if (scan.non_ascii) store(fixed_.data() + kFlagsOffset, kNonAsciiFlag);
    }

    alignas(8) std::array<std::byte, kMaxFixedSize> fixed_{};
    std::array<std::string_view, kMaxTexts> texts_{};
};

// The bytes of the command that a draft of row `row` describes.
template <CommandId row>
std::size_t text_size(const Draft& draft) {
    std::size_t size = 0;
    for (std::size_t ordinal = 0; ordinal < layout_of(row).text_count; ++ordinal) size += draft.text(ordinal).size();
    return size;
}

// Writes the command, fixed_size of its layout and text_size bytes, at `out`.
template <CommandId row>
void write_command(const Draft& draft, std::byte* out) {
    constexpr std::size_t fixed_size = layout_of(row).fixed_size;
    std::memcpy(out, draft.fixed(), fixed_size);
    char* texts = reinterpret_cast<char*>(out + fixed_size);
    for (std::size_t ordinal = 0; ordinal < layout_of(row).text_count; ++ordinal) {
        std::string_view text = draft.text(ordinal);
        if (!text.empty()) std::memcpy(texts, text.data(), text.size());
        texts += text.size();
    }
}

// ---- Kept commands ----

// A command kept elsewhere, read in place. The bytes must outlive the view.
class CommandView {
public:
    explicit CommandView(const std::byte* bytes) : bytes_(bytes) {}

    CommandId id() const { return id_in(bytes_); }
    const std::byte* fixed() const { return bytes_; }
    const char* texts() const { return reinterpret_cast<const char*>(bytes_ + layout_of(id()).fixed_size); }

private:
    const std::byte* bytes_;
};

}  // namespace pellacor::commands
