/*
 * Tests parse_ip_address and format_ip_address of the client with fixed tables of accepted,
 * refused and canonical texts. Seeded random rounds check three things. Parsing must read every
 * written-out spelling of an address. Formatting must agree with the C library's inet_ntop, except
 * where the first 96 bits of an IPv6 address are zero. Formatting and then parsing must give back
 * the same address. The helpers v4, v6 and groups_of convert between 16-bit groups and the
 * big-endian bytes of IpAddress.
 */
#include "client/address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pellacor::client {
namespace {

using namespace std::literals;

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress address;
    address.family = IpAddress::Family::V4;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// Each group goes in high byte first: 0x2001 becomes the bytes 0x20 and 0x01.
IpAddress v6(std::array<std::uint16_t, 8> groups) {
    IpAddress address;
    address.family = IpAddress::Family::V6;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return address;
}

std::array<std::uint16_t, 8> groups_of(const IpAddress& address) {
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // This is the inverse of v6: the bytes 0x0d and 0xb8 give 0xdb8.
        groups[i] =
            static_cast<std::uint16_t>(address.bytes[2 * i] << 8 | address.bytes[2 * i + 1]);
    }
    return groups;
}

std::string format_with_inet_ntop(const IpAddress& address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    int family = address.family == IpAddress::Family::V6 ? AF_INET6 : AF_INET;
    // The buffer of INET6_ADDRSTRLEN characters fits the longest text of either family; the
    // returned pointer is copied into the string.
    return ::inet_ntop(family, address.bytes.data(), text.data(), text.size());
}

// Zero groups are frequent so that "::" runs of every length and place occur,
// and ffff groups so that addresses next to the IPv4-mapped ones do.
IpAddress random_address(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::uniform_int_distribution<unsigned> group(0, 0xffff);
    // Kind 0 gives an IPv4 address and kind 1 an IPv4-mapped one, each one time in ten; the other
    // eight give groups drawn below.
    switch (kind(rng)) {
        case 0:
            return v4(byte(rng), byte(rng), byte(rng), byte(rng));
        case 1:
            return v6({0, 0, 0, 0, 0, 0xffff, static_cast<std::uint16_t>(group(rng)),
                       static_cast<std::uint16_t>(group(rng))});
        default: {
            std::array<std::uint16_t, 8> groups{};
            for (auto& g : groups) {
                // Choices 0 to 3 give a zero group (half the time), choice 4 gives ffff, and the
                // remaining three eighths give a random group.
                unsigned choice = rng() % 8;
                g = choice < 4 ? 0 : choice == 4 ? 0xffff : static_cast<std::uint16_t>(group(rng));
            }
            return v6(groups);
        }
    }
}

// A text of `address` other than the canonical one: every group written out,
// in random case and padding, and sometimes the last two groups as dotted decimal.
std::string uncompressed_text(const IpAddress& address, std::mt19937& rng) {
    // An IPv4 address has only one text here, so the canonical one is used.
    if (address.family == IpAddress::Family::V4) return format_ip_address(address);
    auto groups = groups_of(address);
    bool ipv4_tail = rng() % 2;
    std::string text;
    // With a dotted tail, only the first six groups are written in hex, and bytes 12 to 15 follow
    // as decimal.
    for (std::size_t i = 0; i < (ipv4_tail ? 6 : 8); ++i) {
        std::array<char, 8> group{};
        // Widths 0 to 4 pad with zeros: 0xab gives "00ab:" at width 4 and "ab:" at width 0. Eight
        // characters fit four digits, the colon and the terminator.
        std::snprintf(group.data(), group.size(), rng() % 2 ? "%0*X:" : "%0*x:",
                      static_cast<int>(rng() % 5), groups[i]);
        text += group.data();
    }
    // Without a tail, the colon after the eighth group is dropped.
    if (!ipv4_tail) return text.substr(0, text.size() - 1);
    for (std::size_t i = 12; i < 16; ++i) {
        text += std::to_string(address.bytes[i]) + (i < 15 ? "." : "");
    }
    return text;
}

struct ParseCase {
    std::string_view text;
    IpAddress expected;
};

const ParseCase accepted_texts[] = {
    {"0.0.0.0", v4(0, 0, 0, 0)},
    {"255.255.255.255", v4(255, 255, 255, 255)},
    {"192.0.2.1", v4(192, 0, 2, 1)},
    {"10.0.100.9", v4(10, 0, 100, 9)},
    {"::", v6({0, 0, 0, 0, 0, 0, 0, 0})},
    {"::1", v6({0, 0, 0, 0, 0, 0, 0, 1})},
    {"1::", v6({1, 0, 0, 0, 0, 0, 0, 0})},
    {"1:2:3:4:5:6:7:8", v6({1, 2, 3, 4, 5, 6, 7, 8})},
    {"2001:DB8::aBcD:0", v6({0x2001, 0xdb8, 0, 0, 0, 0, 0xabcd, 0})},
    {"0000:0000:0000:0000:0000:0000:0000:0001", v6({0, 0, 0, 0, 0, 0, 0, 1})},
    {"1:2:3:4:5:6:7::", v6({1, 2, 3, 4, 5, 6, 7, 0})},
    {"::2:3:4:5:6:7:8", v6({0, 2, 3, 4, 5, 6, 7, 8})},
    {"1:2:3::6:7:8", v6({1, 2, 3, 0, 0, 6, 7, 8})},
    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
     v6({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff})},
    {"::ffff:1.2.3.4", v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})},
    {"::1.2.3.4", v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
    {"1:2:3:4:5:6:1.2.3.4", v6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
    {"1::5:6:255.0.0.255", v6({1, 0, 0, 0, 5, 6, 0xff00, 0x00ff})},
    {"1:2:3:4:5::0.0.0.0", v6({1, 2, 3, 4, 5, 0, 0, 0})},
};

// The sv suffix keeps the embedded null inside the view, so the parser sees a trailing null byte
// rather than a shorter text.
const std::string_view refused_texts[] = {
    // Not a literal at all, or something around one.
    "", "localhost", "example.com", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4\n", "1.2.3.4\0"sv,
    "::1\0"sv, "[::1]", "::1%eth0", "fe80::1%1", "2001:db8::/32", "1.2.3.4/8", "[::1]:80",
    "1.2.3.4:80", "1.2.3.\xc2\xb9",
    // IPv4: parts, digits, signs, numeric forms other than dotted decimal.
    "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4.", "256.0.0.0", "1.2.3.256",
    "1.2.3.1000", "01.2.3.4", "1.2.3.00", "1.2.3.04", "0x1.2.3.4", "+1.2.3.4", "1.-2.3.4",
    "16909060", "1.2.3.a", "1,2,3,4",
    // IPv6: group counts, digits and colons.
    "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", ":",
    ":::", ":1::", "::1:", "1:", ":1", "1:::2", "1::2::3", "::1::", "1:2:3:4:5:6:7:8:",
    "12345::", "00000::1", "g::1", "1:2:3:4:5:6:7:-8", "+1::", "1 ::2", ":: 1", "::1.2.3",
    // IPv6 with a dotted tail: placement, counts and the tail's own rules.
    "1.2.3.4::", "::1.2.3.4:5", "1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6::1.2.3.4",
    "::1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:1.2.3.4", "::01.2.3.4", "::1.2.3.256", "::a.2.3.4",
    "::1234.1.2.3", "::ffff:1.2.3.4.5", "::ffff:1.2.3.", "::1.2.3.4::", "1.2.3.4:1::",
};

TEST(ParseIpAddress, ReadsLiterals) {
    for (const auto& [text, expected] : accepted_texts) {
        EXPECT_EQ(parse_ip_address(text), expected) << text;
    }
}

TEST(ParseIpAddress, RefusesAnythingButALiteral) {
    for (auto text : refused_texts) {
        EXPECT_EQ(parse_ip_address(text), std::nullopt) << text;
    }
}

TEST(ParseIpAddress, ReadsTheUncompressedTextsOfAnAddress) {
    // A fixed seed makes every run draw the same addresses, and ASSERT stops the test at the first
    // mismatch.
    std::mt19937 rng(7);
    for (int round = 0; round < 100000; ++round) {
        IpAddress address = random_address(rng);
        std::string text = uncompressed_text(address, rng);
        ASSERT_EQ(parse_ip_address(text), address) << text;
    }
}

TEST(FormatIpAddress, WritesCanonicalText) {
    const struct {
        std::string_view text;
        std::string_view canonical;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"1:0:0:0:0:0:0:0", "1::"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},     // a single zero group stays
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},         // first of two equal runs
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},               // the longer run wins
        {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
        {"0:0:1:2:3:4:0:0", "::1:2:3:4:0:0"},
        {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"0:0:0:0:0:FFFF:C000:0201", "::ffff:192.0.2.1"},
        {"::ffff:0:0", "::ffff:0.0.0.0"},
        {"::1.2.3.4", "::102:304"},                            // IPv4-compatible: plain hex
        {"::ffff:0:1.2.3.4", "::ffff:0:102:304"},              // IPv4-translated: plain hex
        {"1::ffff:1.2.3.4", "1::ffff:102:304"},
        {"100::ffff:1.2.3.4", "100::ffff:102:304"},
        {"64:ff9b::192.0.2.1", "64:ff9b::c000:201"},
        {"abcd:ef01:2345:6789:abcd:ef01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
    };
    // ASSERT_TRUE stops before *address is read when a case fails to parse.
    for (const auto& [text, canonical] : cases) {
        auto address = parse_ip_address(text);
        ASSERT_TRUE(address.has_value()) << text;
        EXPECT_EQ(format_ip_address(*address), canonical) << text;
    }
}

// The C library writes addresses whose first 96 bits are zero with a dotted
// tail ("::1.2.3.4"), which RFC 5952 leaves to plain hex; otherwise the two
// must agree.
TEST(FormatIpAddress, AgreesWithInetNtopOutsideIpv4CompatibleAddresses) {
    std::mt19937 rng(5952);
    for (int round = 0; round < 100000; ++round) {
        IpAddress address = random_address(rng);
        auto groups = groups_of(address);
        // The first six groups, bytes 0 to 11, decide whether inet_ntop would write a dotted tail.
        bool first_96_bits_zero = std::all_of(groups.begin(), groups.begin() + 6,
                                              [](std::uint16_t g) { return g == 0; });
        // Only IPv6 addresses are skipped; every IPv4 address is still compared.
        if (address.family == IpAddress::Family::V6 && first_96_bits_zero) continue;
        ASSERT_EQ(format_ip_address(address), format_with_inet_ntop(address));
    }
}

TEST(FormatIpAddress, RoundTrips) {
    std::vector<IpAddress> addresses;
    // The table's addresses come first, so the hand-picked edge cases are round-tripped along with
    // the random ones.
    for (const auto& [text, expected] : accepted_texts) addresses.push_back(expected);
    std::mt19937 rng(4291);
    for (int round = 0; round < 100000; ++round) addresses.push_back(random_address(rng));
    for (const auto& address : addresses) {
        std::string text = format_ip_address(address);
        ASSERT_EQ(parse_ip_address(text), address) << text;
    }
}

}  // namespace
}  // namespace pellacor::client
