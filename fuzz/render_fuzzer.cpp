// Renders arbitrary commands and checks each line against one derived from
// the table by a plain reference renderer.
//
// Input: one byte for the row (modulo the row count), then for each field of
// the row in order: a presence byte (bit 0; required fields are always
// present and read none), then the value. Integers take as many bytes as
// their width (most significant first), a boolean, ECM, Channels or named
// constant one byte that picks one of its allowed values, and a text one
// length byte followed by up to that many bytes. A short input reads as
// zeros.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/render.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace pellacor;
using namespace pellacor::commands;
using pellacor::fuzz::fail;
using pellacor::fuzz::InputReader;
using pellacor::fuzz::quoted;

// The catalogue indices of each kind of constant.
const std::array<std::vector<std::int64_t>, kConstantKindCount>& constants_by_kind() {
    static const auto table = [] {
        std::array<std::vector<std::int64_t>, kConstantKindCount> indices;
        for (std::size_t i = 0; i < kConstantCount; ++i) {
            indices[static_cast<std::size_t>(kConstants[i].kind)].push_back(static_cast<std::int64_t>(i));
        }
        return indices;
    }();
    return table;
}

// The table row of a command.
const auto& row_of(const Command& command) { return kCommands[command.id()]; }

FieldValue read_value(const Field& field, InputReader& input) {
    switch (field.type) {
        case FieldType::U8: return std::int64_t(input.number(1));
        case FieldType::U16: return std::int64_t(input.number(2));
        case FieldType::U32: return std::int64_t(input.number(4));
        case FieldType::I16: return std::int64_t(static_cast<std::int16_t>(input.number(2)));
        case FieldType::I64: return static_cast<std::int64_t>(input.number(8));
        case FieldType::Bool: return std::int64_t(input.byte() & 1);
        case FieldType::Ecm: return std::int64_t(64 * (input.byte() % 4));
        case FieldType::Channels: return std::int64_t(1 + input.byte() % 2);
        case FieldType::Text: return std::string(input.bytes(input.byte()));
        case FieldType::AudioFormatType:
        case FieldType::PayloadType:
        case FieldType::ToneType:
        case FieldType::ConstantWithDescription: {
            const auto& indices = constants_by_kind()[static_cast<std::size_t>(*constant_kind(field.type))];
            return indices[input.byte() % indices.size()];
        }
    }
    fail("unknown field type");
}

Command read_command(InputReader& input) {
    Command command(static_cast<CommandId>(input.byte() % kCommandCount));
    const auto fields = row_of(command).fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required() || (input.byte() & 1) != 0) command[i] = read_value(fields[i], input);
    }
    return command;
}

bool holds_line_break(std::string_view text) {
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// A text field whose present value would break the line.
bool breaks_line(const Field& field, const FieldValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return field.type == FieldType::Text && text != nullptr && holds_line_break(*text);
}

// The line as the table describes it: the keyword, then each present field.
std::string reference_line(const Command& command) {
    const auto& row = row_of(command);
    std::string line(row.keyword);
    const auto fields = row.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        const FieldValue& value = command[i];
        if (std::holds_alternative<std::monostate>(value)) continue;
        line += ' ';
        if (field.placement == Placement::Keyed || field.placement == Placement::Option) {
            line += field.key;
            line += '=';
        }
        if (const auto* text = std::get_if<std::string>(&value)) {
            line += *text;
        } else if (constant_kind(field.type)) {
            line += kConstants[static_cast<std::size_t>(std::get<std::int64_t>(value))].name;
        } else {
            line += std::to_string(std::get<std::int64_t>(value));
        }
    }
    return line;
}

void check_refusal(const Command& command, const LineBreak& refusal, const std::string& out,
                   std::string_view before) {
    const auto& row = row_of(command);
    if (out != before) fail("a refused line changed the output: " + quoted(out));
    if (refusal.keyword != row.keyword) {
        fail("refusal names keyword " + quoted(refusal.keyword) + " for " + std::string(row.keyword));
    }
    const auto fields = row.fields();
    bool named_a_breaking_field = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == refusal.field && breaks_line(fields[i], command[i])) named_a_breaking_field = true;
    }
    if (!named_a_breaking_field) {
        fail(std::string(row.keyword) + ": refusal names field " + quoted(refusal.field) +
             ", which is no text of the command holding a line break");
    }
    const std::string message = describe(refusal);
    if (message.find(row.keyword) == std::string::npos ||
        message.find("'" + std::string(refusal.field) + "'") == std::string::npos) {
        fail("the refusal's description names neither keyword nor field: " + quoted(message));
    }
}

void check_line(const Command& command, std::string_view line) {
    const std::string_view keyword = row_of(command).keyword;
    if (holds_line_break(line)) fail("the rendered line holds a line break: " + quoted(line));
    if (!line.starts_with(keyword) || (line.size() > keyword.size() && line[keyword.size()] != ' ')) {
        fail("the line does not start with its keyword and a blank: " + quoted(line));
    }
    const std::string expected = reference_line(command);
    if (line != expected) fail("rendered " + quoted(line) + ", expected " + quoted(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const Command command = read_command(input);

    bool should_refuse = false;
    const auto fields = row_of(command).fields();
    for (std::size_t i = 0; i < fields.size(); ++i) should_refuse = should_refuse || breaks_line(fields[i], command[i]);

    // Lines are appended to what is already queued.
    constexpr std::string_view queued = "Queued 1\n";
    std::string out(queued);
    const auto refusal = append_line(command, out);
    if (refusal.has_value() != should_refuse) {
        fail(std::string(row_of(command).keyword) + (should_refuse ? ": line break not refused, rendered "
                                                                  : ": refused a line without line breaks, ") +
             quoted(out));
    }
    if (refusal) {
        check_refusal(command, *refusal, out, queued);
        return 0;
    }
    if (!out.starts_with(queued)) fail("rendering changed what was queued: " + quoted(out));
    const std::string_view line = std::string_view(out).substr(queued.size());
    check_line(command, line);

    std::string again;
    if (append_line(command, again) || again != line) fail("a second rendering gave " + quoted(again));
    const Command copy = command;
    std::string of_copy;
    if (append_line(copy, of_copy) || of_copy != line) fail("the copy rendered as " + quoted(of_copy));
    return 0;
}
