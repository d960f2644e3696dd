#include "client/server_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pellacor::client {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// What a lead byte allows: the length of its sequence and the range of the
// second byte. The narrowed second-byte ranges of E0, ED, F0 and F4 are what
// exclude overlong forms, surrogates and code points above U+10FFFF, so that
// every later byte only has to be a plain continuation byte (80..BF).
struct LeadByte {
    std::uint8_t length = 0;  // 0: never starts a sequence
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

constexpr std::array<LeadByte, 256> lead_bytes = [] {
    std::array<LeadByte, 256> table{};
    for (int byte = 0xC2; byte <= 0xDF; ++byte) table[byte] = {2, 0x80, 0xBF};
    for (int byte = 0xE0; byte <= 0xEF; ++byte) table[byte] = {3, 0x80, 0xBF};
    for (int byte = 0xF0; byte <= 0xF4; ++byte) table[byte] = {4, 0x80, 0xBF};
    table[0xE0].second_min = 0xA0;  // below: overlong
    table[0xED].second_max = 0x9F;  // above: surrogates
    table[0xF0].second_min = 0x90;  // below: overlong
    table[0xF4].second_max = 0x8F;  // above: beyond U+10FFFF
    return table;
}();

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A sequence starting with a non-ASCII byte: if valid, its whole length;
// if not, the length of its longest prefix that could still begin a valid
// sequence (at least one byte). The decoder replaces that prefix by one
// U+FFFD, as Unicode recommends and CPython does.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence next_sequence(const unsigned char* bytes, std::size_t available) {
    const LeadByte lead = lead_bytes[bytes[0]];
    if (lead.length == 0) return {1, false};
    if (available < 2 || bytes[1] < lead.second_min || bytes[1] > lead.second_max) {
        return {1, false};
    }
    for (std::size_t index = 2; index < lead.length; ++index) {
        if (index == available || !is_continuation(bytes[index])) return {index, false};
    }
    return {lead.length, true};
}

// The position of the first non-ASCII byte at or after `position`, or `size`.
// Lines are mostly ASCII, so whole 8-byte words are tested at a time.
std::size_t skip_ascii(const unsigned char* bytes, std::size_t position, std::size_t size) {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    while (size - position >= 16) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, bytes + position, 8);
        std::memcpy(&second, bytes + position + 8, 8);
        if (((first | second) & high_bits) != 0) break;
        position += 16;
    }
    while (size - position >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + position, 8);
        if ((word & high_bits) != 0) break;
        position += 8;
    }
    while (position < size && bytes[position] < 0x80) ++position;
    return position;
}

const unsigned char* as_bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool is_white_space(char32_t code_point) {
    if (code_point <= 0x20) return code_point == 0x20 || (code_point >= 0x09 && code_point <= 0x0D);
    if (code_point < 0x85) return false;
    return code_point == 0x85 || code_point == 0xA0 || code_point == 0x1680 ||
           (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
           code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
           code_point == 0x3000;
}

// The byte length of the white space character `text` starts with, or 0.
// All White_Space characters take one to three bytes in UTF-8.
std::size_t leading_white_space_length(std::string_view text) {
    const unsigned char* bytes = as_bytes(text);
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
    if (lead >= 0xC0 && lead < 0xE0 && text.size() >= 2) {
        const char32_t code_point = ((char32_t{lead} & 0x1F) << 6) | (bytes[1] & 0x3F);
        return is_white_space(code_point) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead < 0xF0 && text.size() >= 3) {
        const char32_t code_point =
            ((char32_t{lead} & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
        return is_white_space(code_point) ? 3 : 0;
    }
    return 0;
}

// The byte length of the white space character `text` ends with, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
    const unsigned char* bytes = as_bytes(text);
    std::size_t start = text.size() - 1;
    if (bytes[start] < 0x80) return is_white_space(bytes[start]) ? 1 : 0;
    // Back to the lead byte, but no further than a white space character's
    // three bytes: a longer character is not white space anyway.
    while (start > 0 && text.size() - start < 3 && is_continuation(bytes[start])) --start;
    const std::string_view last = text.substr(start);
    return leading_white_space_length(last) == last.size() ? last.size() : 0;
}

}  // namespace

std::size_t valid_utf8_length(std::string_view bytes) noexcept {
    const unsigned char* data = as_bytes(bytes);
    std::size_t position = skip_ascii(data, 0, bytes.size());
    while (position < bytes.size()) {
        const Sequence sequence = next_sequence(data + position, bytes.size() - position);
        if (!sequence.valid) return position;
        position = skip_ascii(data, position + sequence.length, bytes.size());
    }
    return position;
}

namespace {

// Hands `bytes` decoded to `append`, in pieces: runs of valid bytes and a
// replacement character for each invalid sequence. False as soon as `append` is.
template <typename Append>
bool decode_utf8_lossy(std::string_view bytes, Append append) {
    const unsigned char* data = as_bytes(bytes);
    std::size_t copied_up_to = 0;  // bytes before this are handed on already
    std::size_t position = skip_ascii(data, 0, bytes.size());
    while (position < bytes.size()) {
        const Sequence sequence = next_sequence(data + position, bytes.size() - position);
        if (!sequence.valid) {
            if (!append(bytes.substr(copied_up_to, position - copied_up_to)) || !append(replacement_character)) {
                return false;
            }
            copied_up_to = position + sequence.length;
        }
        position = skip_ascii(data, position + sequence.length, bytes.size());
    }
    return append(bytes.substr(copied_up_to));
}

}  // namespace

bool append_utf8_lossy(std::string_view bytes, ByteBuffer& out) noexcept {
    return decode_utf8_lossy(bytes, [&](std::string_view piece) { return out.append(piece); });
}

std::string_view trim_white_space_by_character(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length = leading_white_space_length(text);
        if (length == 0) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = trailing_white_space_length(text);
        if (length == 0) break;
        text.remove_suffix(length);
    }
    return text;
}

std::optional<std::string_view> replaced_and_trimmed(std::string_view line, ByteBuffer& scratch) noexcept {
    scratch.clear();
    if (!append_utf8_lossy(line, scratch)) return std::nullopt;
    return trim_white_space(scratch.view());
}

}  // namespace pellacor::client
