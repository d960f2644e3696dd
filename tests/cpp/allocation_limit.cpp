// The test program's operator new and delete, on malloc and free, with the
// per-thread limit of AllocationLimit. The library's other forms of new
// (arrays, nothrow) call this one; the aligned forms are left alone.
#include "allocation_limit.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace pellacor::testing {
namespace {

struct Limit {
    std::size_t bytes = SIZE_MAX;
    bool then_none = false;
    std::size_t refused = 0;
};

thread_local Limit limit;

}  // namespace

AllocationLimit::AllocationLimit(std::size_t bytes, bool then_none) { limit = {bytes, then_none, 0}; }
AllocationLimit::~AllocationLimit() { limit = {}; }
std::size_t AllocationLimit::refused() const { return limit.refused; }

}  // namespace pellacor::testing

void* operator new(std::size_t size) {
    auto& limit = pellacor::testing::limit;
    if (size > limit.bytes) {
        ++limit.refused;
        if (limit.then_none) limit.bytes = 0;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
