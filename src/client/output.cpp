#include "client/output.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace pellacor::client {
namespace {

std::mutex& stdout_lock() {
    static auto& lock = *new std::mutex;  // never destroyed: reader threads may outlive main
    return lock;
}

// Writes every byte of the vectors, continuing after partial writes.
bool write_all(int fd, iovec* vectors, int count) {
    while (count > 0) {
        ssize_t written = ::writev(fd, vectors, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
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
        }
    }
    return true;
}

// The main thread is "main"; the reader threads and the interpreter's other
// threads have no name of their own (a new thread only inherits the process's).
std::string_view thread_name() { return ::gettid() == ::getpid() ? "main" : "<unnamed>"; }

// The position from the top of the source tree ("src/client/...").
std::string_view source_path(std::string_view file) {
    auto top = file.rfind("src/");
    return top == std::string_view::npos ? file : file.substr(top);
}

}  // namespace

// Called on every fatal error, for a debugger to stop at; the module is
// installed unstripped so that the name is there.
extern "C" [[gnu::noinline, gnu::used]] void pellacor_fatal_error(const char* message) {
    asm volatile("" : : "r"(message) : "memory");
}

bool write_lines(std::span<const std::string_view> pieces) {
    constexpr std::size_t kMaxPieces = 8;
    if (pieces.size() > kMaxPieces) {  // refused whole rather than cut short
        errno = EINVAL;
        return false;
    }
    std::array<iovec, kMaxPieces> vectors{};
    int count = 0;
    for (std::string_view piece : pieces) vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    std::scoped_lock lock(stdout_lock());
    return write_all(STDOUT_FILENO, vectors.data(), count);
}

void report_fatal_error(std::string_view message, std::source_location where) {
    static std::atomic<bool> reported_before{false};
    std::string report = "thread '";
    report.append(thread_name()).append("' panicked at ");
    report.append(source_path(where.file_name()));
    report += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
    report.append(message) += '\n';
    if (!reported_before.exchange(true)) {
        report += "note: run the process under gdb with `break pellacor_fatal_error` "
                  "to obtain a backtrace\n";
    }
    iovec vector{report.data(), report.size()};
    write_all(STDERR_FILENO, &vector, 1);
    pellacor_fatal_error(report.c_str());
}

}  // namespace pellacor::client
