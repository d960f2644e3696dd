/*
 * Dispatches line rendering for a command whose row is known only at run time, through a
 * compile-time table holding each row's line_size and write_line specialised on that row.
 * append_line checks the texts for line breaks first, then sizes the line, grows the string once,
 * and writes into that room.
 */
#include "commands/render.hpp"

#include "messages.hpp"

namespace pellacor::commands {
namespace {

// The functions of one row, for a command whose row is known at run time.
struct RowFunctions {
    std::size_t (*line_size)(const std::byte* fixed);
    char* (*write_line)(CommandView command, char* out);
};

template <CommandId row>
char* write_kept_line(CommandView command, char* out) {
    return render_detail::write_line<row>(command.fixed(), render_detail::KeptTexts(command.texts()), out);
}

// One entry per CommandId, filled by expanding the index sequence 0..kCommandCount-1, so each call
// costs one table lookup.
constexpr auto kRowFunctions = []<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<RowFunctions, kCommandCount>{
        RowFunctions{&render_detail::line_size<row>, &write_kept_line<row>}...};
}(std::make_index_sequence<kCommandCount>{});

}  // namespace

// Reserving before resizing makes the capacity cover both the line and room_after; for example,
// with 10 bytes held, size 25 and room_after 33, it reserves 68, resizes to 35 and returns data()
// + 10.
char* render_detail::grow(std::string& out, std::size_t size, std::size_t room_after) {
    const std::size_t start = out.size();
    out.reserve(start + size + room_after);
    out.resize(start + size);
    return out.data() + start;
}

std::optional<LineBreak> refusal(const std::byte* fixed) {
    auto field = refused_field_in(fixed);
    if (!field) return std::nullopt;
    const CommandRow& row = row_of(id_in(fixed));
    return LineBreak{row.keyword, row.fields()[*field].name};
}

std::size_t line_size(CommandView command) { return kRowFunctions[command.id()].line_size(command.fixed()); }

char* write_line(CommandView command, char* out) { return kRowFunctions[command.id()].write_line(command, out); }

// The refusal is checked before growing, so a refused command leaves out unchanged.
std::optional<LineBreak> append_line(CommandView command, std::string& out, std::size_t room_after) {
    if (auto refused = refusal(command)) return refused;
    write_line(command, render_detail::grow(out, line_size(command), room_after));
    return std::nullopt;
}

std::string describe(const LineBreak& refusal) {
    std::string message(refusal.keyword);
    return message.append(messages::kLineBreakField).append(refusal.field).append(messages::kLineBreakEnd);
}

}  // namespace pellacor::commands
