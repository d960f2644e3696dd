// Renders arbitrary commands and reads each line back by the grammar of the
// protocol, which this harness states on its own rather than following the
// renderer's walk of the table: the keyword; each required field, in field
// order, as a blank and its value; then each present optional field, in field
// order, as a blank, its key, "=" and its value; except that
// ResourceCreateSoundDevice writes its required direction keyed, and Login its
// optional revision unkeyed. Numbers are written in decimal, named constants
// by their name, texts byte for byte.
//
// Texts may hold blanks and "=", so a line that holds them cannot be read back
// unambiguously. The command is therefore rendered twice: as it is, and with
// each text replaced by a marker that holds neither. The marked line is read
// back piece by piece and compared with the record; the line itself must be
// the marked line with each marker replaced by its text.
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
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_values.hpp"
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
        for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
            for (std::size_t i : constants_of(static_cast<ConstantKind>(kind))) {
                indices[kind].push_back(static_cast<std::int64_t>(i));
            }
        }
        return indices;
    }();
    return table;
}

// What the input asks for: a row and each field's value, absent, a number or
// a text.
using FieldValue = std::variant<std::monostate, std::int64_t, std::string>;

struct Asked {
    CommandId id;
    std::array<FieldValue, kMaxFields> fields{};
};

const auto& row_of(const Asked& command) { return kCommands[command.id]; }

// The command as the module keeps it.
Command built(const Asked& asked) {
    Draft draft(asked.id);
    for (std::size_t i = 0; i < row_of(asked).fields().size(); ++i) {
        if (const auto* number = std::get_if<std::int64_t>(&asked.fields[i])) set_number(draft, i, *number);
        if (const auto* text = std::get_if<std::string>(&asked.fields[i])) set_text(draft, i, *text);
    }
    return Command(draft);
}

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

Asked read_command(InputReader& input) {
    Asked command{static_cast<CommandId>(input.byte() % kCommandCount)};
    const auto fields = row_of(command).fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required() || (input.byte() & 1) != 0) command.fields[i] = read_value(fields[i], input);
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

void check_refusal(const Asked& command, const LineBreak& refusal, const std::string& out,
                   std::string_view before) {
    const auto& row = row_of(command);
    if (out != before) fail("a refused line changed the output: " + quoted(out));
    if (refusal.keyword != row.keyword) {
        fail("refusal names keyword " + quoted(refusal.keyword) + " for " + std::string(row.keyword));
    }
    const auto fields = row.fields();
    bool named_a_breaking_field = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == refusal.field && breaks_line(fields[i], command.fields[i])) named_a_breaking_field = true;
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

// ---- Reading a line back ----

// What stands in the marked line for the text of field `field`: no blank, no
// "=", and a first byte that no keyword, key, number or constant name holds.
constexpr char kMarkerStart = '\x01';
std::string marker(std::size_t field) { return {kMarkerStart, static_cast<char>('0' + field)}; }
static_assert(kMaxFields <= 10, "one digit numbers a marker");

Asked with_markers(const Asked& command) {
    Asked marked = command;
    for (std::size_t i = 0; i < row_of(command).fields().size(); ++i) {
        if (std::holds_alternative<std::string>(command.fields[i])) marked.fields[i] = marker(i);
    }
    return marked;
}

// The marked line with each marker replaced by its field's text.
std::string unmarked(std::string_view marked_line, const Asked& command) {
    std::string line;
    for (std::size_t i = 0; i < marked_line.size(); ++i) {
        if (marked_line[i] != kMarkerStart || i + 1 == marked_line.size()) {
            line += marked_line[i];
            continue;
        }
        const auto field = static_cast<std::size_t>(marked_line[++i] - '0');
        const auto* text = field < kMaxFields ? std::get_if<std::string>(&command.fields[field]) : nullptr;
        if (text == nullptr) fail("the marked line holds a marker of no text field: " + quoted(marked_line));
        line += *text;
    }
    return line;
}

// One piece of a line after its keyword: " value", or " key=value".
struct Piece {
    std::optional<std::string> key;
    std::string value;

    friend bool operator==(const Piece&, const Piece&) = default;
};

std::string shown(const std::vector<Piece>& pieces) {
    std::string text;
    for (const Piece& piece : pieces) text += " " + (piece.key ? *piece.key + "=" : "") + piece.value;
    return quoted(text);
}

// The key that the grammar writes a field with: none for a required field,
// the option key for an optional one, but for the two documented exceptions.
std::optional<std::string_view> documented_key(const CommandRow& row, const Field& field) {
    if (field.required()) {
        if (row.keyword == "ResourceCreateSoundDevice" && field.name == "direction") return "Direction";
        return std::nullopt;
    }
    if (row.keyword == "Login" && field.name == "revision") return std::nullopt;
    return field.key;
}

// A present value as the line writes it, a text as its marker.
std::string value_text(const Field& field, const FieldValue& value, std::size_t index) {
    if (std::holds_alternative<std::string>(value)) return marker(index);
    const std::int64_t number = std::get<std::int64_t>(value);
    if (constant_kind(field.type)) return std::string(kConstants[static_cast<std::size_t>(number)].name);
    return std::to_string(number);
}

// The pieces of the command's marked line: the required fields first, then
// the present optional ones, each group in field order.
std::vector<Piece> documented_pieces(const Asked& command) {
    const auto& row = row_of(command);
    const auto fields = row.fields();
    std::vector<Piece> pieces;
    for (bool required : {true, false}) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required() != required || std::holds_alternative<std::monostate>(command.fields[i])) continue;
            const auto key = documented_key(row, fields[i]);
            pieces.push_back({key ? std::optional<std::string>(*key) : std::nullopt,
                              value_text(fields[i], command.fields[i], i)});
        }
    }
    return pieces;
}

// The pieces of a line whose values hold no blank and no "=": split at every
// blank, a piece that holds "=" read as its key, "=" and its value.
std::vector<Piece> read_pieces(std::string_view line, std::string_view keyword) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t blank = line.find(' ', start);
        words.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    if (words.front() != keyword) fail("the line " + quoted(line) + " does not start with " + quoted(keyword));
    std::vector<Piece> pieces;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string_view::npos) {
            pieces.push_back({std::nullopt, std::string(words[i])});
        } else {
            pieces.push_back({std::string(words[i].substr(0, equals)), std::string(words[i].substr(equals + 1))});
        }
    }
    return pieces;
}

void check_line(const Asked& command, std::string_view line) {
    const std::string_view keyword = row_of(command).keyword;
    if (holds_line_break(line)) fail("the rendered line holds a line break: " + quoted(line));

    std::string marked_line;
    if (append_line(built(with_markers(command)), marked_line)) fail("the line with markers was refused");
    const auto pieces = read_pieces(marked_line, keyword);
    const auto expected = documented_pieces(command);
    if (pieces != expected) {
        fail("rendered " + quoted(marked_line) + " (each text as \\x01 and its field's number), the grammar gives " +
             quoted(keyword) + " and " + shown(expected));
    }
    if (line != unmarked(marked_line, command)) {
        fail("the texts were not written as they stand: rendered " + quoted(line) + " for " + quoted(marked_line));
    }
}

}  // namespace

// The reading splits at blanks and "=": no constant name may hold either.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const Constant& constant : kConstants) {
        if (constant.name.find_first_of(" =") != std::string_view::npos) {
            fail("the constant name " + quoted(constant.name) + " holds a blank or '='");
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const Asked asked = read_command(input);
    const Command command = built(asked);

    bool should_refuse = false;
    const auto fields = row_of(asked).fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        should_refuse = should_refuse || breaks_line(fields[i], asked.fields[i]);
    }

    // Lines are appended to what is already queued.
    constexpr std::string_view queued = "Queued 1\n";
    std::string out(queued);
    const auto refusal = append_line(command, out);
    if (refusal.has_value() != should_refuse) {
        fail(std::string(row_of(asked).keyword) + (should_refuse ? ": line break not refused, rendered "
                                                                  : ": refused a line without line breaks, ") +
             quoted(out));
    }
    if (refusal) {
        check_refusal(asked, *refusal, out, queued);
        return 0;
    }
    if (!out.starts_with(queued)) fail("rendering changed what was queued: " + quoted(out));
    const std::string_view line = std::string_view(out).substr(queued.size());
    check_line(asked, line);

    std::string again;
    if (append_line(command, again) || again != line) fail("a second rendering gave " + quoted(again));
    const Command copy = command;
    std::string of_copy;
    if (append_line(copy, of_copy) || of_copy != line) fail("the copy rendered as " + quoted(of_copy));
    return 0;
}
