// Integers in decimal, for lines whose size is known before they are
// written: the size of a number first, then its digits into that room, two
// at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pellacor::commands {

// Digits of `value`: 1 for 0 to 9, 20 for the largest.
constexpr std::size_t decimal_size(std::uint64_t value) {
    std::size_t size = 1;
    for (;;) {
        if (value < 10) return size;
        if (value < 100) return size + 1;
        if (value < 1000) return size + 2;
        if (value < 10000) return size + 3;
        value /= 10000;
        size += 4;
    }
}

namespace decimal_detail {

inline constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace decimal_detail

// Writes the `size` digits of `value` (its decimal_size) at `out`; returns
// the end.
inline char* write_decimal(std::uint64_t value, std::size_t size, char* out) {
    char* end = out + size;
    char* at = end;
    while (value >= 100) {
        at -= 2;
        std::memcpy(at, &decimal_detail::kDigitPairs[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        at -= 2;
        std::memcpy(at, &decimal_detail::kDigitPairs[2 * value], 2);
    } else {
        *--at = static_cast<char>('0' + value);
    }
    return end;
}

// A signed number: its magnitude, after "-" when negative.
constexpr std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

constexpr std::size_t signed_decimal_size(std::int64_t value) {
    return (value < 0 ? 1 : 0) + decimal_size(magnitude(value));
}

inline char* write_signed_decimal(std::int64_t value, std::size_t size, char* out) {
    if (value < 0) {
        *out++ = '-';
        --size;
    }
    return write_decimal(magnitude(value), size, out);
}

}  // namespace pellacor::commands
