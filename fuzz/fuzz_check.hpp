// What the harnesses share: reading the fuzz input and failing loudly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pellacor::fuzz {

// Reads the input front to back. Past its end every read yields zeros, so any
// input, however short, decodes to something.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    // `count` bytes (at most 8), most significant first.
    std::uint64_t number(std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | byte();
        return value;
    }

    // Up to `length` of the bytes that are left.
    std::string_view bytes(std::size_t length) {
        length = std::min(length, size_ - position_);
        std::string_view taken(reinterpret_cast<const char*>(data_) + position_, length);
        position_ += length;
        return taken;
    }

    std::string_view rest() { return bytes(size_ - position_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// `text` in double quotes, bytes outside printable ASCII as \xNN.
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    out += '"';
    return out;
}

// Reports a broken invariant and aborts, which libFuzzer records as a crash
// and saves the input for.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace pellacor::fuzz
