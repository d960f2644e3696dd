#include "commands/render.hpp"

#include <charconv>

namespace pellacor::commands {
namespace {

// The text a field contributes to the line, when it is a text at all.
std::optional<std::string_view> text_of(const Field& field, const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (constant_kind(field.type) && std::holds_alternative<std::int64_t>(value)) {
        return kConstants[std::get<std::int64_t>(value)].name;
    }
    return std::nullopt;
}

bool holds_line_break(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos;
}

void append_number(std::int64_t number, std::string& out) {
    char digits[24];
    auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, end);
}

}  // namespace

std::optional<LineBreak> append_line(const Command& command, std::string& out) {
    const CommandSpec& spec = command.spec();
    const auto fields = spec.fields();
    const std::size_t start = out.size();
    out += spec.keyword;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        const FieldValue& value = command[i];
        if (std::holds_alternative<std::monostate>(value)) continue;
        out += ' ';
        if (field.placement == Placement::Keyed || field.placement == Placement::Option) {
            out += field.key;
            out += '=';
        }
        if (auto text = text_of(field, value)) {
            if (holds_line_break(*text)) {
                out.resize(start);  // a refused line leaves nothing behind
                return LineBreak{spec.keyword, field.name};
            }
            out += *text;
        } else {
            append_number(std::get<std::int64_t>(value), out);
        }
    }
    return std::nullopt;
}

std::string describe(const LineBreak& refusal) {
    std::string message(refusal.keyword);
    message += ": the text of field '";
    message += refusal.field;
    message += "' holds a line feed or carriage return";
    return message;
}

}  // namespace pellacor::commands
