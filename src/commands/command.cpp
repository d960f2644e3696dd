/*
 * Turns a Draft, or a command kept elsewhere, into a Command that owns one byte block; kWriters
 * holds per-row functions, indexed by the command's id, that size and write it.
 */
#include "commands/command.hpp"

#include <utility>

namespace pellacor::commands {
namespace {

struct Writer {
    std::size_t (*draft_text_size)(const Draft& draft);
    void (*write)(const Draft& draft, std::byte* out);
    std::size_t (*kept_text_size)(CommandView command);
};

constexpr auto kWriters = []<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<Writer, kCommandCount>{
        Writer{&text_size<row>, &write_command<row>, &text_size<row>}...};
}(std::make_index_sequence<kCommandCount>{});

}  // namespace

Command::Command(const Draft& draft) {
    const Writer& writer = kWriters[draft.id()];
    bytes_.resize(layout_of(draft.id()).fixed_size + writer.draft_text_size(draft));
    writer.write(draft, bytes_.data());
}

Command::Command(CommandView command) {
    // A kept command's texts follow its fixed part directly, so one copy of fixed_size plus the
    // text bytes takes the whole command.
    const std::size_t size = layout_of(command.id()).fixed_size + kWriters[command.id()].kept_text_size(command);
    bytes_.assign(command.fixed(), command.fixed() + size);
}

}  // namespace pellacor::commands
