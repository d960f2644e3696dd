// Memory running out, for one thread: while an AllocationLimit lives, every
// allocation of its thread (through operator new) larger than the limit
// fails with std::bad_alloc. Once one has failed, with `then_none`, every
// later allocation of the thread fails as well: memory is gone for good.
#pragma once

#include <cstddef>

namespace pellacor::testing {

class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes, bool then_none = false);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    // The allocations refused so far.
    std::size_t refused() const;
};

}  // namespace pellacor::testing
