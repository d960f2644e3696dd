// What sum_as_string shows Python, said once for its binding, its type stubs
// and its reference.
#pragma once

#include <string_view>

#include "integer_width.hpp"

namespace pellacor {

inline constexpr std::string_view kSumAsStringParameters[] = {"a", "b"};
inline constexpr IntegerWidth kSumAsStringWidth = IntegerWidth::U32;
inline constexpr std::string_view kSumAsStringDoc =
    "Returns the decimal text of `a + b` modulo 2**32: the sum wraps, and never fails.";

}  // namespace pellacor
