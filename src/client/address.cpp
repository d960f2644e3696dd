#include "client/address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstddef>

namespace pellacor::client {
namespace {

constexpr std::size_t ipv4_size = 4;

using Ipv6Bytes = std::array<std::uint8_t, 16>;
using Ipv6Groups = std::array<std::uint16_t, 8>;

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

// inet_pton reads exactly the literals of the header, and nothing around
// them: AF_INET dotted decimal, AF_INET6 the forms of RFC 4291 with a dotted
// tail. It reads up to a NUL, so a text that holds one is refused first.
std::optional<IpAddress> parse_ip_address(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    IpAddress address;
    address.family = text.find(':') == std::string_view::npos ? IpAddress::Family::V4 : IpAddress::Family::V6;
    const std::string terminated(text);
    const int family = address.family == IpAddress::Family::V4 ? AF_INET : AF_INET6;
    if (::inet_pton(family, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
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
