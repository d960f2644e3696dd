// Waits of the client for the system: a socket that can take more bytes, a
// connection being made, standard output or its lock. The thread that waits
// belongs to its caller, who decides what happens around the wait: the
// Python binding lets the interpreter's other threads run meanwhile and ends
// the wait when a signal handler raises; a reader thread just waits.
#pragma once

#include "wait_slice.hpp"

namespace pellacor::client {

class WaitHost {
public:
    // Around every wait: before the thread first blocks, and once it is done.
    virtual void before_waiting() {}
    virtual void after_waiting() {}
    // Asked, between the two, whenever a signal interrupts the wait and at
    // least every kWaitSlice (wait_slice.hpp): true ends the wait.
    virtual bool stop_waiting() { return false; }

protected:
    ~WaitHost() = default;
};

// A host that only waits, for the reader threads and the core's tests.
class JustWait final : public WaitHost {};

inline WaitHost& just_wait() {
    static JustWait host;
    return host;
}

// The host ended a wait: the caller stops what it was doing.
struct WaitStopped {};

enum class WaitOutcome { Ready, Failed, Stopped };

// Runs `body` as a wait of `host`'s. Not a destructor's work: after_waiting
// may end the thread (an interpreter that is exiting does), and an unwind
// cannot leave a destructor.
template <typename Body>
auto waiting(WaitHost& host, Body&& body) {
    host.before_waiting();
    auto outcome = body();
    host.after_waiting();
    return outcome;
}

// Waits, in slices, until `fd` can take more bytes. Failed when poll itself
// fails (errno tells why): an error of the descriptor is left to the next
// write to report.
WaitOutcome wait_until_writable(int fd, WaitHost& host);

}  // namespace pellacor::client
