#include "client/output.hpp"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ranges>

#include "messages.hpp"

namespace pellacor::client {
namespace {

constexpr pthread_mutex_t kFreeLock = PTHREAD_MUTEX_INITIALIZER;

// The lock of standard output: a plain mutex, never destroyed (reader
// threads may outlive main), that a child of fork can be given afresh.
pthread_mutex_t stdout_lock = kFreeLock;

// Only the forking thread goes on in the child of a fork. A reader that held
// the lock, waiting in its write, is not there to release it, so the child
// starts with a free lock. What that reader was writing stays with it: its
// batch was its own, and nothing of it is written again.
void free_stdout_lock_in_child() { stdout_lock = kFreeLock; }

// Set up when the module is loaded, before any thread of its own runs. Were
// the handler missing (no memory for it), a fork would only be as before.
[[maybe_unused]] const bool fork_handler_installed =
    ::pthread_atfork(nullptr, nullptr, free_stdout_lock_in_child) == 0;

class StdoutLock {
public:
    StdoutLock(const StdoutLock&) = delete;
    StdoutLock& operator=(const StdoutLock&) = delete;
    ~StdoutLock() {
        if (held_) ::pthread_mutex_unlock(&stdout_lock);
    }

    // Takes the lock, in a wait of the host's when another writer has it.
    explicit StdoutLock(WaitHost& host) : held_(::pthread_mutex_trylock(&stdout_lock) == 0) {
        while (!held_) {
            const timespec until = end_of_wait_slice();
            held_ = ::pthread_mutex_timedlock(&stdout_lock, &until) == 0;
            if (!held_ && host.stop_waiting()) return;
        }
    }

    explicit operator bool() const { return held_; }

private:
    bool held_;
};

// Writes every byte of the vectors, continuing after partial writes, signals
// and a full non-blocking descriptor. The host is asked after a signal and
// after a partial write, which a signal may have cut short, before the
// thread blocks again.
WriteOutcome write_all(int fd, iovec* vectors, int count, WaitHost& host) {
    while (count > 0) {
        ssize_t written = ::writev(fd, vectors, count);
        if (written < 0) {
            if (errno == EINTR) {
                if (host.stop_waiting()) return WriteOutcome::Stopped;
                continue;
            }
            if (errno != EAGAIN) return WriteOutcome::Failed;
            switch (wait_until_writable(fd, host)) {
                case WaitOutcome::Ready: continue;
                case WaitOutcome::Stopped: return WriteOutcome::Stopped;
                case WaitOutcome::Failed: return WriteOutcome::Failed;
            }
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<char*>(vectors->iov_base) + left;
            vectors->iov_len -= left;
            if (host.stop_waiting()) return WriteOutcome::Stopped;
        }
    }
    return WriteOutcome::Written;
}

// The main thread is "main"; the reader threads and the interpreter's other
// threads have no name of their own (a new thread only inherits the process's).
std::string_view thread_name() noexcept {
    return ::gettid() == ::getpid() ? messages::kMainThread : messages::kUnnamedThread;
}

// The position from the top of the source tree ("src/client/...").
std::string_view source_path(std::string_view file) noexcept {
    auto top = file.rfind("src/");
    return top == std::string_view::npos ? file : file.substr(top);
}

iovec as_vector(std::string_view piece) noexcept { return {const_cast<char*>(piece.data()), piece.size()}; }

}  // namespace

// Called on every fatal error with the pieces of its report, for a debugger
// to stop at; the module is installed unstripped so that the name is there.
extern "C" [[gnu::noinline, gnu::used]] void pellacor_fatal_error(const iovec* report, int pieces) {
    asm volatile("" : : "r"(report), "r"(pieces) : "memory");
}

WriteOutcome write_lines(std::span<const std::string_view> pieces, WaitHost& host) {
    constexpr std::size_t kMaxPieces = 8;
    if (pieces.size() > kMaxPieces) {  // refused whole rather than cut short
        errno = EINVAL;
        return WriteOutcome::Failed;
    }
    std::array<iovec, kMaxPieces> vectors{};
    int count = 0;
    for (std::string_view piece : pieces) vectors[count++] = as_vector(piece);
    return waiting(host, [&] {
        StdoutLock lock(host);
        return lock ? write_all(STDOUT_FILENO, vectors.data(), count, host) : WriteOutcome::Stopped;
    });
}

WriteOutcome report_fatal_error(std::initializer_list<std::string_view> message, std::source_location where,
                                WaitHost& host) {
    static std::atomic<bool> reported_before{false};
    constexpr std::size_t kMaxMessagePieces = 4;
    constexpr int kDigits = 10;  // of a 32-bit line or column
    char position[2 * kDigits + 4];  // ":<line>:<column>:\n"
    char* end = position;
    *end++ = ':';
    end = std::to_chars(end, end + kDigits, where.line()).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + kDigits, where.column()).ptr;
    *end++ = ':';
    *end++ = '\n';

    std::array<iovec, 7 + kMaxMessagePieces> report{};
    int count = 0;
    auto add = [&](std::string_view piece) { report[count++] = as_vector(piece); };
    add(messages::kReportThread);
    add(thread_name());
    add(messages::kReportPanickedAt);
    add(source_path(where.file_name()));
    add({position, end});
    for (std::string_view piece : message | std::views::take(kMaxMessagePieces)) add(piece);
    add("\n");
    if (!reported_before.exchange(true)) add(messages::kBacktraceHint);
    auto written = report;  // write_all moves through its vectors; the debugger gets them whole
    const WriteOutcome outcome = waiting(host, [&] { return write_all(STDERR_FILENO, written.data(), count, host); });
    pellacor_fatal_error(report.data(), count);
    return outcome;
}

}  // namespace pellacor::client
