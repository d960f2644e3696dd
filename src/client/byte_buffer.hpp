// Bytes that grow as a line needs, for the reader thread: a growth that finds
// no memory is reported by the call, not thrown, so that the thread needs no
// memory to say that memory ran out (a throw takes the runtime's
// thread-local state, which a module loaded with dlopen gets from malloc).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "reused_buffer.hpp"

namespace pellacor::client {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { std::free(bytes_); }

    // Appends the bytes; false, with the buffer as it was, when memory ran out.
    [[nodiscard]] bool append(std::string_view more) noexcept {
        if (more.size() > capacity_ - size_ && !grow(size_ + more.size())) return false;
        if (!more.empty()) std::memcpy(bytes_ + size_, more.data(), more.size());
        size_ += more.size();
        return true;
    }

    std::string_view view() const noexcept { return {bytes_, size_}; }
    bool empty() const noexcept { return size_ == 0; }

    // Empties the buffer, giving its memory back when it grew beyond the
    // kept size, so that nothing holds the memory of the longest line.
    void clear() noexcept {
        if (capacity_ > kKeptBufferCapacity) {
            std::free(std::exchange(bytes_, nullptr));
            capacity_ = 0;
        }
        size_ = 0;
    }

private:
    // Doubles the capacity, so that a long line is copied a few times only.
    // Where memory cannot give that much, a smaller step is tried, down to
    // just what is needed.
    bool grow(std::size_t needed) noexcept {
        if (needed < size_) return false;  // the size would overflow
        for (std::size_t step = std::max(capacity_, std::size_t{64});; step /= 2) {
            const std::size_t capacity = capacity_ + step > needed ? capacity_ + step : needed;
            if (reallocate(capacity)) return true;
            if (capacity == needed) return false;
        }
    }

    bool reallocate(std::size_t capacity) noexcept {
        void* grown = std::realloc(bytes_, capacity);
        if (!grown) return false;
        bytes_ = static_cast<char*>(grown);
        capacity_ = capacity;
        return true;
    }

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace pellacor::client
