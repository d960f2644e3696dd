// The process's standard output and standard error, written directly on
// file descriptors 1 and 2 (not through Python's sys.stdout). Output is
// written in whole lines, each write under one process-wide lock, so the
// reader threads and print_details never mix within a line.
//
// The process around the module may do what a plain program would not: make
// standard output non-blocking, or fork while a reader waits in its write.
// A write that meets a full non-blocking descriptor waits until it can take
// more and goes on, and the child of a fork starts with the lock free.
#pragma once

#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "client/line_batch.hpp"

namespace pellacor::client {

// Writes the pieces (at most 8), which together are whole lines, to standard
// output with one write under the lock, waiting whenever the descriptor is
// full. False when the write failed (errno tells why; EINVAL for more than 8
// pieces, of which nothing is written). Touches no memory but the pieces.
bool write_lines(std::span<const std::string_view> pieces) noexcept;

// Writes the pieces, which end in a line feed, as one line.
inline bool write_line(std::initializer_list<std::string_view> pieces) noexcept {
    return write_lines({pieces.begin(), pieces.size()});
}

// Standard output as the destination of batches.
class StdoutSink final : public LineSink {
public:
    bool write(std::span<const std::string_view> pieces) override { return write_lines(pieces); }
};

// The report of a fatal error on standard error: the thread and the source
// position, then the message (given in up to four pieces), and for the first
// fatal error of the process a hint on how to get a backtrace. It allocates
// nothing, so that it can tell that memory ran out.
void report_fatal_error(std::initializer_list<std::string_view> message, std::source_location where) noexcept;

inline void report_fatal_error(std::string_view message, std::source_location where) noexcept {
    report_fatal_error({message}, where);
}

}  // namespace pellacor::client
