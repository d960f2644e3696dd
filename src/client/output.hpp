// The process's standard output and standard error, written directly on
// file descriptors 1 and 2 (not through Python's sys.stdout). Output is
// written in whole lines, each write under one process-wide lock, so the
// reader threads and print_details never mix within a line.
//
// The process around the module may do what a plain program would not: make
// standard output non-blocking, or fork while a reader waits in its write.
// A write that meets a full non-blocking descriptor waits until it can take
// more and goes on, and the child of a fork starts with the lock free. The
// waits for the lock and for the descriptor are those of a host
// (wait.hpp), which may end them; a reader thread's host never does.
#pragma once

#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "client/line_batch.hpp"
#include "client/wait.hpp"

namespace pellacor::client {

enum class WriteOutcome { Written, Failed, Stopped };

// Writes the pieces (at most 8), which together are whole lines, to standard
// output with one write under the lock, in a wait of the host's: the whole
// of it, taking the lock included. Failed when the write failed (errno
// tells why; EINVAL for more than 8 pieces, of which nothing is written);
// what was written before a failure or a stop stays written. Touches no
// memory but the pieces.
WriteOutcome write_lines(std::span<const std::string_view> pieces, WaitHost& host);

// The same for a thread that only waits: true once written.
inline bool write_lines(std::span<const std::string_view> pieces) noexcept {
    return write_lines(pieces, just_wait()) == WriteOutcome::Written;
}

// Standard output as the destination of batches.
class StdoutSink final : public LineSink {
public:
    bool write(std::span<const std::string_view> pieces) override { return write_lines(pieces); }
};

// The report of a fatal error on standard error: the thread and the source
// position, then the message (given in up to four pieces), and for the first
// fatal error of the process a hint on how to get a backtrace. It is written
// in a wait of the host's, and allocates nothing, so that it can tell that
// memory ran out.
WriteOutcome report_fatal_error(std::initializer_list<std::string_view> message, std::source_location where,
                                WaitHost& host);

// The same for a thread that only waits.
inline void report_fatal_error(std::initializer_list<std::string_view> message,
                               std::source_location where) noexcept {
    report_fatal_error(message, where, just_wait());
}

inline void report_fatal_error(std::string_view message, std::source_location where) noexcept {
    report_fatal_error({message}, where);
}

}  // namespace pellacor::client
