// The test program's malloc and realloc, on glibc's, with the per-thread
// limit of AllocationLimit; free and the other allocation functions stay
// glibc's, which they are all served by.
#include "allocation_limit.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELLACOR_ALLOCATION_LIMIT 0
#else
#define PELLACOR_ALLOCATION_LIMIT 1
#endif

namespace pellacor::testing {
namespace {

struct Limit {
    std::size_t bytes = SIZE_MAX;
    bool then_none = false;
    std::size_t refused = 0;
};

thread_local Limit limit;

}  // namespace

bool AllocationLimit::available() { return PELLACOR_ALLOCATION_LIMIT; }
AllocationLimit::AllocationLimit(std::size_t bytes, bool then_none) { limit = {bytes, then_none, 0}; }
AllocationLimit::~AllocationLimit() { limit = {}; }
std::size_t AllocationLimit::refused() const { return limit.refused; }

}  // namespace pellacor::testing

#if PELLACOR_ALLOCATION_LIMIT
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

// True, with errno set as malloc sets it, when an allocation of `size`
// bytes is to fail.
static bool refuse(std::size_t size) noexcept {
    auto& limit = pellacor::testing::limit;
    if (size <= limit.bytes) return false;
    ++limit.refused;
    if (limit.then_none) limit.bytes = 0;
    errno = ENOMEM;
    return true;
}

extern "C" void* malloc(std::size_t size) noexcept { return refuse(size) ? nullptr : __libc_malloc(size); }

extern "C" void* realloc(void* block, std::size_t size) noexcept {
    return refuse(size) ? nullptr : __libc_realloc(block, size);
}
#endif
