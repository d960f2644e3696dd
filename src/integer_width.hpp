// The widths of the integers that the module's functions take, and the
// values each holds: the binding converts Python ints by them, and the stub
// writer documents them.
#pragma once

#include <cstdint>
#include <limits>

namespace pellacor {

enum class IntegerWidth : std::uint8_t { U8, U16, U32, I16, I64 };

struct IntegerRange {
    std::int64_t min;
    std::int64_t max;
};

constexpr IntegerRange range_of(IntegerWidth width) {
    switch (width) {
        case IntegerWidth::U8: return {0, 255};
        case IntegerWidth::U16: return {0, 65535};
        case IntegerWidth::U32: return {0, 4294967295};
        case IntegerWidth::I16: return {-32768, 32767};
        case IntegerWidth::I64: break;
    }
    return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
}

}  // namespace pellacor
