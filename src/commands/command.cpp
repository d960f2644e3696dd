#include "commands/command.hpp"

#include <utility>

namespace pellacor::commands {
namespace {

struct Writer {
    std::size_t (*text_size)(const Draft& draft);
    void (*write)(const Draft& draft, std::byte* out);
};

constexpr auto kWriters = []<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<Writer, kCommandCount>{Writer{&text_size<row>, &write_command<row>}...};
}(std::make_index_sequence<kCommandCount>{});

}  // namespace

Command::Command(const Draft& draft) {
    const Writer& writer = kWriters[draft.id()];
    bytes_.resize(layout_of(draft.id()).fixed_size + writer.text_size(draft));
    writer.write(draft, bytes_.data());
}

}  // namespace pellacor::commands
