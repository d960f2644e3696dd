// The reader of a connection: a detached native thread that prints every
// line the server sends as "Received: <text>" and, at the end of the stream,
// on a receive error or when memory runs out for a line, "Connection
// closed.". It owns a duplicate of the connection's descriptor and never
// touches the interpreter.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "client/byte_buffer.hpp"
#include "client/connection.hpp"
#include "client/line_batch.hpp"

namespace pellacor::client {

inline constexpr std::size_t kReceiveBufferSize = 8192;

// Where a LineReader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills the front of `buffer`: the number of bytes, 0 at the end of the
    // stream, or -1 on an error.
    virtual std::ptrdiff_t receive(std::span<char> buffer) = 0;
};

// A connected socket, read with blocking receives.
class SocketSource final : public ByteSource {
public:
    explicit SocketSource(int fd) : fd_(fd) {}
    std::ptrdiff_t receive(std::span<char> buffer) override;

private:
    int fd_;
};

// A line as the reader gives it: its bytes with the line feed (the last line
// of the stream may have none), and whether they are known to be valid UTF-8
// (checked together with the lines received with them) or still to be checked.
struct Line {
    std::string_view bytes;
    bool known_valid_utf8 = false;
};

// Splits what a source delivers into lines of any length: a line has no
// limit but memory.
class LineReader {
public:
    LineReader(ByteSource& source, std::span<char> buffer) : source_(source), buffer_(buffer) {}

    // The next line, valid until the next call. Nothing at the end of the
    // stream, on a receive error, or when memory ran out for a line (then
    // for good); the bytes of a line cut short so are dropped.
    std::optional<Line> next_line();

    // Whether reading ended because memory ran out for a line.
    bool ran_out_of_memory() const noexcept { return ran_out_of_memory_; }

    // The next line if the buffer already holds all of it, as next_line()
    // gives it; otherwise nothing, and nothing is received or taken.
    std::optional<Line> next_buffered_line() noexcept;

private:
    enum class Refill { Data, EndOfStream, Error };
    Refill refill();
    std::optional<std::string_view> take_whole_line() noexcept;
    std::optional<Line> take_buffered_line() noexcept;
    void check_utf8_from(std::size_t start) noexcept;
    std::nullopt_t out_of_memory() noexcept;

    ByteSource& source_;
    std::span<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    // The bytes of the buffer from the first line of the last check up to
    // here are valid UTF-8; beyond, nothing is known.
    std::size_t valid_end_ = 0;
    ByteBuffer line_;  // a line that spans refills
    bool ran_out_of_memory_ = false;
};

// How an echo ended.
struct StreamEnded {};  // at the end of the stream or a receive error
struct LineDropped {};  // memory ran out for a line: it was dropped and the stream left there
struct WriteFailed {
    SystemError error;
};
using EchoEnd = std::variant<StreamEnded, LineDropped, WriteFailed>;

// Writes "Received: <text>" for every line of the source, then "Connection
// closed.", to the sink. The lines the buffer holds at once go out together,
// in batches of up to kMaxBatchSize bytes; whatever is gathered is written
// before the next receive, so no line waits for bytes still to come. When
// memory runs out for a line (its bytes, or its printable text), the line is
// dropped, the whole lines before it are written, and the echo ends as at
// the end of the stream. A failed write ends it at once. Nothing of this
// throws.
EchoEnd echo_lines(ByteSource& source, std::span<char> buffer, LineSink& sink);

// Echoes the connection's lines to standard output until the stream ends,
// then closes the descriptor. A failed write, and a line dropped for want of
// memory, are fatal errors of the thread: reported on standard error, they
// end the reader alone.
void run_reader(UniqueFd connection, std::span<char> buffer) noexcept;

// Starts the reader on its own detached thread, handing it the descriptor
// and the buffer. When no thread can be started, both are released and the
// system's error is returned.
std::optional<SystemError> start_reader(UniqueFd connection, std::unique_ptr<char[]> buffer);

}  // namespace pellacor::client
