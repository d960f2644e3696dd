// The process's standard output and standard error, written directly on
// file descriptors 1 and 2 (not through Python's sys.stdout). Lines are
// written whole, each with one write under one process-wide lock, so the
// reader threads and print_details never mix within a line.
#pragma once

#include <initializer_list>
#include <source_location>
#include <string_view>

namespace pellacor::client {

// Writes the pieces, which end in a line feed, as one line to standard
// output. False when the write failed (errno tells why).
bool write_line(std::initializer_list<std::string_view> pieces);

// The report of a fatal error on standard error: the thread and the source
// position, then the message, and for the first fatal error of the process a
// hint on how to get a backtrace.
void report_fatal_error(std::string_view message, std::source_location where);

}  // namespace pellacor::client
