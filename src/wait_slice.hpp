// How often a thread that waits for the system, or for another thread,
// looks up from its wait: a signal that came just before it fell asleep is
// then seen soon all the same.
#pragma once

#include <time.h>

#include <chrono>

namespace pellacor {

inline constexpr std::chrono::milliseconds kWaitSlice{50};

// The end of a slice from now, on the clock that the timed waits of POSIX
// take: the wall clock, which the sanitizers know how to watch. A clock set
// back meanwhile makes that one slice longer.
inline timespec end_of_wait_slice() {
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += std::chrono::nanoseconds(kWaitSlice).count();
    until.tv_sec += until.tv_nsec / 1'000'000'000;
    until.tv_nsec %= 1'000'000'000;
    return until;
}

}  // namespace pellacor
