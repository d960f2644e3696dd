#include "client/reader.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <source_location>

#include "client/output.hpp"
#include "client/server_text.hpp"
#include "messages.hpp"

namespace pellacor::client {

std::ptrdiff_t SocketSource::receive(std::span<char> buffer) {
    while (true) {
        ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (received >= 0 || errno != EINTR) return received < 0 ? -1 : received;
    }
}

LineReader::Refill LineReader::refill() {
    std::ptrdiff_t received = source_.receive(buffer_);
    if (received < 0) return Refill::Error;
    if (received == 0) return Refill::EndOfStream;
    position_ = 0;
    filled_ = static_cast<std::size_t>(received);
    valid_end_ = 0;
    return Refill::Data;
}

std::optional<std::string_view> LineReader::take_whole_line() noexcept {
    const char* start = buffer_.data() + position_;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', filled_ - position_));
    if (!feed) return std::nullopt;
    const auto length = static_cast<std::size_t>(feed - start) + 1;
    position_ += length;
    return std::string_view(start, length);
}

// A line feed is ASCII and never inside a character, so the whole lines of
// the buffer are checked as one run of bytes, from the first line not yet
// known on. Where that run holds an ill-formed sequence, the lines before it
// are known valid; the one with it is not, and the run after it is checked
// anew. Out of line: it runs once per receive, the rest once per line.
[[gnu::noinline]] void LineReader::check_utf8_from(std::size_t start) noexcept {
    const char* from = buffer_.data() + start;
    const auto* last_feed = static_cast<const char*>(::memrchr(from, '\n', filled_ - start));
    valid_end_ = start + valid_utf8_length({from, static_cast<std::size_t>(last_feed - from) + 1});
}

std::optional<Line> LineReader::take_buffered_line() noexcept {
    const std::size_t start = position_;
    const auto line = take_whole_line();
    if (!line) return std::nullopt;
    if (start >= valid_end_) check_utf8_from(start);
    return Line{*line, position_ <= valid_end_};
}

std::nullopt_t LineReader::out_of_memory() noexcept {
    ran_out_of_memory_ = true;
    line_.clear();
    return std::nullopt;
}

std::optional<Line> LineReader::next_buffered_line() noexcept {
    line_.clear();
    return take_buffered_line();
}

std::optional<Line> LineReader::next_line() {
    line_.clear();
    while (!ran_out_of_memory_) {
        if (position_ == filled_) {
            Refill outcome = refill();
            if (outcome == Refill::Error || (outcome == Refill::EndOfStream && line_.empty())) return std::nullopt;
            if (outcome == Refill::EndOfStream) return Line{line_.view()};
        }
        if (line_.empty()) {
            if (auto line = take_buffered_line()) return line;  // whole in the buffer: no copy
        } else if (auto end = take_whole_line()) {
            if (!line_.append(*end)) return out_of_memory();
            return Line{line_.view()};
        }
        if (!line_.append({buffer_.data() + position_, filled_ - position_})) return out_of_memory();
        position_ = filled_;
    }
    return std::nullopt;
}

namespace {

// Echoes the lines of the stream into the batch until the stream ends, a
// write fails or memory runs out for a line.
EchoEnd echo_stream(LineReader& reader, LineBatch& batch) {
    ByteBuffer scratch;
    while (auto line = reader.next_line()) {
        for (; line; line = reader.next_buffered_line()) {
            const auto text = printable_text(line->bytes, scratch, line->known_valid_utf8);
            if (!text) return LineDropped{};
            if (!batch.add(messages::kReceived, *text)) return WriteFailed{SystemError{errno}};
            scratch.clear();
        }
        if (!batch.flush()) return WriteFailed{SystemError{errno}};
    }
    if (reader.ran_out_of_memory()) return LineDropped{};
    return StreamEnded{};
}

}  // namespace

EchoEnd echo_lines(ByteSource& source, std::span<char> buffer, LineSink& sink) {
    LineReader reader(source, buffer);
    LineBatch batch(sink);
    const EchoEnd end = echo_stream(reader, batch);
    if (std::holds_alternative<WriteFailed>(end)) return end;
    // After a dropped line too: the whole lines before it are in the batch.
    if (!batch.add({messages::kConnectionClosed, "\n"}) || !batch.flush()) return WriteFailed{SystemError{errno}};
    return end;
}

void run_reader(UniqueFd connection, std::span<char> buffer) noexcept {
    SocketSource source(connection.get());
    StdoutSink standard_output;
    const EchoEnd end = echo_lines(source, buffer, standard_output);
    // The reports need no memory: it may just have run out.
    if (const auto* failed = std::get_if<WriteFailed>(&end)) {
        char text[SystemError::kTextCapacity];
        report_fatal_error({messages::kPrintingFailed, failed->error.text_in(text)},
                           std::source_location::current());
    } else if (std::holds_alternative<LineDropped>(end)) {
        report_fatal_error(messages::kLineDropped, std::source_location::current());
    }
}

namespace {

struct ReaderStart {
    UniqueFd connection;
    std::unique_ptr<char[]> buffer;
};

void* reader_thread(void* argument) {
    std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(argument));
    run_reader(std::move(start->connection), {start->buffer.get(), kReceiveBufferSize});
    return nullptr;
}

}  // namespace

std::optional<SystemError> start_reader(UniqueFd connection, std::unique_ptr<char[]> buffer) {
    auto start = std::make_unique<ReaderStart>(std::move(connection), std::move(buffer));
    pthread_attr_t attributes;
    if (int error = ::pthread_attr_init(&attributes)) return SystemError{error};
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The reader takes no signals: they go to the interpreter's threads, and a
    // write to a closed standard output fails with EPIPE instead of killing
    // the process. The new thread inherits the mask blocked here.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    int error = ::pthread_create(&thread, &attributes, reader_thread, start.get());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (error) return SystemError{error};
    start.release();  // the thread owns it now
    return std::nullopt;
}

}  // namespace pellacor::client
