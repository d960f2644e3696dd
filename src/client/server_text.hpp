// The text of a server line as the reader prints it: the bytes decoded as
// UTF-8, invalid sequences replaced, white space trimmed at both ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/byte_buffer.hpp"

namespace pellacor::client {

// The length of the longest start of `bytes` that is valid UTF-8: all of
// them when they are valid, else up to the first ill-formed sequence.
std::size_t valid_utf8_length(std::string_view bytes) noexcept;

inline bool is_valid_utf8(std::string_view bytes) noexcept { return valid_utf8_length(bytes) == bytes.size(); }

// Appends `bytes` decoded as UTF-8 to `out`, each invalid sequence replaced by
// U+FFFD exactly as Python's bytes.decode("utf-8", "replace") does it (one
// replacement per maximal subpart of an ill-formed sequence). False when
// memory ran out, with part of the text appended.
bool append_utf8_lossy(std::string_view bytes, ByteBuffer& out) noexcept;

// What trim_white_space does where its shortcut does not apply: each
// character at either end looked at.
std::string_view trim_white_space_by_character(std::string_view text) noexcept;

// U+0021 to U+007E: no white space, and a whole character.
inline bool is_printable_ascii(char byte) noexcept { return static_cast<unsigned char>(byte - 0x21) < 0x5E; }

// `text` (valid UTF-8) without the characters of the Unicode White_Space
// property at either end: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
inline std::string_view trim_white_space(std::string_view text) noexcept {
    // Most lines start with a printable ASCII character and end with one
    // before their line end ("\n" or "\r\n", both white space): then the
    // line end is all there is to take.
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (!body.empty() && is_printable_ascii(body.front()) && is_printable_ascii(body.back())) return body;
    return trim_white_space_by_character(text);
}

// The text printed for the bytes of a server line that are not valid UTF-8:
// decoded into `scratch`, trimmed; nothing when memory ran out for it.
std::optional<std::string_view> replaced_and_trimmed(std::string_view line, ByteBuffer& scratch) noexcept;

// The text printed for the bytes of a server line: decoded, trimmed. Points
// into `line`, or into `scratch` when invalid sequences had to be replaced;
// nothing when memory ran out for those. With `known_valid`, the caller has
// found the bytes valid UTF-8 already, and they are not checked again.
inline std::optional<std::string_view> printable_text(std::string_view line, ByteBuffer& scratch,
                                                      bool known_valid = false) noexcept {
    if (!known_valid && !is_valid_utf8(line)) return replaced_and_trimmed(line, scratch);
    return trim_white_space(line);
}

}  // namespace pellacor::client
