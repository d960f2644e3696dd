// Memory running out, for one thread: while an AllocationLimit lives, every
// malloc and realloc of its thread for more than the limit fails, and so
// does operator new, which calls malloc. Once one has failed, with
// `then_none`, every later one of the thread fails as well: memory is gone
// for good. The sanitizers' runtimes own malloc, so there the limit cannot
// be set: tests skip when available() is false.
#pragma once

#include <cstddef>

namespace pellacor::testing {

class AllocationLimit {
public:
    static bool available();

    explicit AllocationLimit(std::size_t bytes, bool then_none = false);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    // The allocations refused so far.
    std::size_t refused() const;
};

}  // namespace pellacor::testing
