#include "client/address.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace pellacor::client {
namespace {

constexpr std::size_t ipv4_size = 4;
constexpr std::size_t ipv6_group_count = 8;

using Ipv4Bytes = std::array<std::uint8_t, ipv4_size>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;
using Ipv6Groups = std::array<std::uint16_t, ipv6_group_count>;

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a hex digit of either case, or -1 for any other character.
int hex_digit_value(char c) {
    if (is_decimal_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Drops `c` from the front of `text` if it is there.
bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Reads one part of dotted decimal (0 to 255, no leading zero unless the part
// is a lone 0) from the front of `text`.
std::optional<std::uint8_t> take_decimal_part(std::string_view& text) {
    constexpr std::size_t max_digits = 3;
    unsigned value = 0;
    std::size_t length = 0;
    while (length < text.size() && length < max_digits && is_decimal_digit(text[length])) {
        value = value * 10 + static_cast<unsigned>(text[length] - '0');
        ++length;
    }
    if (length == 0 || value > 255 || (length > 1 && text.front() == '0')) return std::nullopt;
    text.remove_prefix(length);
    return static_cast<std::uint8_t>(value);
}

std::optional<Ipv4Bytes> parse_ipv4(std::string_view text) {
    Ipv4Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && !take_char(text, '.')) return std::nullopt;
        auto part = take_decimal_part(text);
        if (!part) return std::nullopt;
        bytes[i] = *part;
    }
    if (!text.empty()) return std::nullopt;
    return bytes;
}

// The groups written on one side of "::", or in the whole text when it has none.
struct GroupList {
    Ipv6Groups values{};
    std::size_t count = 0;

    bool append(std::uint16_t value) {
        if (count == values.size()) return false;
        values[count++] = value;
        return true;
    }
};

bool append_hex_group(std::string_view text, GroupList& groups) {
    constexpr std::size_t max_digits = 4;
    if (text.empty() || text.size() > max_digits) return false;
    unsigned value = 0;
    for (char c : text) {
        int digit = hex_digit_value(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return groups.append(static_cast<std::uint16_t>(value));
}

bool append_ipv4_groups(std::string_view text, GroupList& groups) {
    auto bytes = parse_ipv4(text);
    return bytes && groups.append(static_cast<std::uint16_t>((*bytes)[0] << 8 | (*bytes)[1])) &&
           groups.append(static_cast<std::uint16_t>((*bytes)[2] << 8 | (*bytes)[3]));
}

// Reads "g:g:...:g" (empty text: no groups), each g 1 to 4 hex digits. With
// `allow_ipv4_tail` the last part may be dotted decimal, worth two groups.
// An empty part (a stray or trailing ":") is refused.
std::optional<GroupList> parse_groups(std::string_view text, bool allow_ipv4_tail) {
    GroupList groups;
    if (text.empty()) return groups;
    for (bool more = true; more;) {
        std::size_t colon = text.find(':');
        more = colon != std::string_view::npos;
        std::string_view part = text.substr(0, colon);
        text.remove_prefix(more ? colon + 1 : text.size());
        bool is_ipv4 = !more && allow_ipv4_tail && part.find('.') != std::string_view::npos;
        if (!(is_ipv4 ? append_ipv4_groups(part, groups) : append_hex_group(part, groups))) {
            return std::nullopt;
        }
    }
    return groups;
}

void store_groups(const GroupList& groups, std::size_t first_group, Ipv6Bytes& bytes) {
    for (std::size_t i = 0; i < groups.count; ++i) {
        bytes[2 * (first_group + i)] = static_cast<std::uint8_t>(groups.values[i] >> 8);
        bytes[2 * (first_group + i) + 1] = static_cast<std::uint8_t>(groups.values[i] & 0xff);
    }
}

std::optional<Ipv6Bytes> parse_ipv6(std::string_view text) {
    Ipv6Bytes bytes{};
    std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        auto groups = parse_groups(text, true);
        if (!groups || groups->count != ipv6_group_count) return std::nullopt;
        store_groups(*groups, 0, bytes);
        return bytes;
    }
    // A second "::", or a third colon next to it, leaves an empty part on one side.
    auto head = parse_groups(text.substr(0, gap), false);
    auto tail = parse_groups(text.substr(gap + 2), true);
    // "::" stands for one group at least: "1:2:3:4:5:6:7::" is whole, "1:2:3:4:5:6:7:8::" is not.
    if (!head || !tail || head->count + tail->count >= ipv6_group_count) return std::nullopt;
    store_groups(*head, 0, bytes);
    store_groups(*tail, ipv6_group_count - tail->count, bytes);
    return bytes;
}

void append_number(std::string& out, unsigned value, int base) {
    std::array<char, 8> digits{};
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
    out.append(digits.data(), result.ptr);
}

void append_ipv4(std::string& out, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < ipv4_size; ++i) {
        if (i > 0) out += '.';
        append_number(out, bytes[i], 10);
    }
}

// First 80 bits zero, next 16 bits one (RFC 4291 section 2.5.5.2).
bool is_ipv4_mapped(const Ipv6Bytes& bytes) {
    for (std::size_t i = 0; i < 10; ++i) {
        if (bytes[i] != 0) return false;
    }
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

struct ZeroRun {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The longest run of zero groups, the first one on a tie (RFC 5952 section 4.2.3).
ZeroRun longest_zero_run(const Ipv6Groups& groups) {
    ZeroRun longest;
    ZeroRun current;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] != 0) {
            current.length = 0;
            continue;
        }
        if (current.length == 0) current.start = i;
        ++current.length;
        if (current.length > longest.length) longest = current;
    }
    return longest;
}

std::string format_ipv6(const Ipv6Bytes& bytes) {
    std::string text;
    text.reserve(39);  // eight groups of four digits and seven colons
    if (is_ipv4_mapped(bytes)) {
        text = "::ffff:";
        append_ipv4(text, bytes.data() + 12);
        return text;
    }
    Ipv6Groups groups{};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    // A lone zero group stays "0" (RFC 5952 section 4.2.2).
    ZeroRun run = longest_zero_run(groups);
    if (run.length < 2) run = {};
    for (std::size_t i = 0; i < groups.size();) {
        if (run.length > 0 && i == run.start) {
            text += "::";
            i += run.length;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        append_number(text, groups[i], 16);
        ++i;
    }
    return text;
}

}  // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    IpAddress address;
    if (text.find(':') == std::string_view::npos) {
        auto bytes = parse_ipv4(text);
        if (!bytes) return std::nullopt;
        address.family = IpAddress::Family::V4;
        std::copy(bytes->begin(), bytes->end(), address.bytes.begin());
    } else {
        auto bytes = parse_ipv6(text);
        if (!bytes) return std::nullopt;
        address.family = IpAddress::Family::V6;
        address.bytes = *bytes;
    }
    return address;
}

std::string format_ip_address(const IpAddress& address) {
    if (address.family == IpAddress::Family::V4) {
        std::string text;
        text.reserve(15);
        append_ipv4(text, address.bytes.data());
        return text;
    }
    return format_ipv6(address.bytes);
}

}  // namespace pellacor::client
