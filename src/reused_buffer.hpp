// Buffers reused line after line: one that a huge line grew is given back
// afterwards, so that nothing holds the memory of its longest line.
#pragma once

#include <cstddef>
#include <string>

namespace pellacor {

inline constexpr std::size_t kKeptBufferCapacity = 64 * 1024;

// Empties `buffer`, releasing its memory when it grew beyond the kept size.
inline void reset_buffer(std::string& buffer) {
    if (buffer.capacity() > kKeptBufferCapacity) {
        std::string().swap(buffer);
    } else {
        buffer.clear();
    }
}

}  // namespace pellacor
