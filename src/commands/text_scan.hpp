// What a text means for the line it goes into: whether it would break the
// line and whether it is plain ASCII. One pass over the text, eight bytes at
// a time, with no call per character.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace pellacor::commands {

struct TextScan {
    bool line_break = false;  // holds a line feed or a carriage return
    bool non_ascii = false;   // holds a byte of 0x80 or above
};

namespace scan_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The high bit of each byte that is zero is set, and perhaps of bytes above
// one that is zero: enough to tell whether any byte is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

constexpr std::uint64_t line_break_bytes(std::uint64_t word) {
    return zero_bytes(word ^ (kOnes * '\n')) | zero_bytes(word ^ (kOnes * '\r'));
}

}  // namespace scan_detail

inline TextScan scan_text(std::string_view text) {
    using namespace scan_detail;
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t breaks = 0;
    std::uint64_t bytes = 0;  // every byte ORed together: its high bits tell of non-ASCII ones
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        breaks |= line_break_bytes(word);
        bytes |= word;
    }
    if (left > 0) {
        // The tail, padded with blanks, which are neither.
        std::uint64_t word = kOnes * ' ';
        std::memcpy(&word, at, left);
        breaks |= line_break_bytes(word);
        bytes |= word;
    }
    return {.line_break = breaks != 0, .non_ascii = (bytes & kHighBits) != 0};
}

}  // namespace pellacor::commands
