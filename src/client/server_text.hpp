// The text of a server line as the reader prints it: the bytes decoded as
// UTF-8, invalid sequences replaced, white space trimmed at both ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/byte_buffer.hpp"

namespace pellacor::client {

bool is_valid_utf8(std::string_view bytes);

// Appends `bytes` decoded as UTF-8 to `out`, each invalid sequence replaced by
// U+FFFD exactly as Python's bytes.decode("utf-8", "replace") does it (one
// replacement per maximal subpart of an ill-formed sequence).
void append_utf8_lossy(std::string_view bytes, std::string& out);

// The same into a buffer that grows without throwing: false when memory ran
// out, with part of the text appended.
bool append_utf8_lossy(std::string_view bytes, ByteBuffer& out) noexcept;

// `text` (valid UTF-8) without the characters of the Unicode White_Space
// property at either end: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::string_view trim_white_space(std::string_view text);

// The text printed for the bytes of a server line: decoded, trimmed. Points
// into `line`, or into `scratch` when invalid sequences had to be replaced;
// nothing when memory ran out for those.
std::optional<std::string_view> printable_text(std::string_view line, ByteBuffer& scratch) noexcept;

}  // namespace pellacor::client
