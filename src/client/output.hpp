// The process's standard output and standard error, written directly on
// file descriptors 1 and 2 (not through Python's sys.stdout). Output is
// written in whole lines, each write under one process-wide lock, so the
// reader threads and print_details never mix within a line.
#pragma once

#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "client/line_batch.hpp"

namespace pellacor::client {

// Writes the pieces (at most 8), which together are whole lines, to standard
// output with one write under the lock. False when the write failed (errno
// tells why; EINVAL for more than 8 pieces, of which nothing is written).
bool write_lines(std::span<const std::string_view> pieces);

// Writes the pieces, which end in a line feed, as one line.
inline bool write_line(std::initializer_list<std::string_view> pieces) {
    return write_lines({pieces.begin(), pieces.size()});
}

// Standard output as the destination of batches.
class StdoutSink final : public LineSink {
public:
    bool write(std::span<const std::string_view> pieces) override { return write_lines(pieces); }
};

// The report of a fatal error on standard error: the thread and the source
// position, then the message, and for the first fatal error of the process a
// hint on how to get a backtrace.
void report_fatal_error(std::string_view message, std::source_location where);

}  // namespace pellacor::client
