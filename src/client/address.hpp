// IP address literals: strict parsing (no names, no white space, no brackets,
// ports, zones or prefixes) and the canonical text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellacor::client {

struct IpAddress {
    enum class Family : std::uint8_t { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first four

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IPv4 address in dotted decimal (four parts of 0 to 255, no leading zeros
// but a lone 0), or an IPv6 address in the text form of RFC 4291 section 2.2
// ("::" compression, optional dotted IPv4 tail). Anything else: nothing.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// Dotted decimal for IPv4. For IPv6 the form of RFC 5952 (lower-case hex, no
// leading zeros, the longest run of two or more zero groups as "::", the
// first such run on a tie), except that an IPv4-mapped address is written
// "::ffff:" and the IPv4 part in dotted decimal.
std::string format_ip_address(const IpAddress& address);

}  // namespace pellacor::client
