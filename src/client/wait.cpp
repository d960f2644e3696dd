/*
 * Polls the descriptor for POLLOUT one kWaitSlice at a time; a timeout or EINTR asks the host
 * whether to stop, and any other poll error fails.
 */
#include "client/wait.hpp"

#include <poll.h>

#include <cerrno>

namespace pellacor::client {

WaitOutcome wait_until_writable(int fd, WaitHost& host) {
    pollfd waiting{fd, POLLOUT, 0};
    while (true) {
        int ready = ::poll(&waiting, 1, static_cast<int>(kWaitSlice.count()));
        if (ready > 0) return WaitOutcome::Ready;
        if (ready < 0 && errno != EINTR) return WaitOutcome::Failed;
        if (host.stop_waiting()) return WaitOutcome::Stopped;
    }
}

}  // namespace pellacor::client
