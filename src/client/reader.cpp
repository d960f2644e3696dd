#include "client/reader.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <source_location>

#include "client/output.hpp"
#include "client/server_text.hpp"
#include "reused_buffer.hpp"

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
    return Refill::Data;
}

std::optional<std::string_view> LineReader::next_line() {
    reset_buffer(line_);
    while (true) {
        if (position_ == filled_) {
            Refill outcome = refill();
            if (outcome == Refill::Error || (outcome == Refill::EndOfStream && line_.empty())) return std::nullopt;
            if (outcome == Refill::EndOfStream) return line_;
        }
        const char* start = buffer_.data() + position_;
        std::size_t available = filled_ - position_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        if (!feed) {
            line_.append(start, available);
            position_ = filled_;
            continue;
        }
        std::size_t length = static_cast<std::size_t>(feed - start) + 1;
        position_ += length;
        if (line_.empty()) return std::string_view(start, length);  // whole in the buffer: no copy
        line_.append(start, length);
        return line_;
    }
}

namespace {

bool print(std::initializer_list<std::string_view> pieces) {
    if (write_line(pieces)) return true;
    report_fatal_error("failed printing to stdout: " + SystemError{errno}.text(), std::source_location::current());
    return false;
}

}  // namespace

void run_reader(UniqueFd connection, std::span<char> buffer) {
    SocketSource source(connection.get());
    LineReader reader(source, buffer);
    std::string scratch;
    while (auto line = reader.next_line()) {
        if (!print({"Received: ", printable_text(*line, scratch), "\n"})) return;
        reset_buffer(scratch);
    }
    print({"Connection closed.\n"});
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
