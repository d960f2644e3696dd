// The address parser against glibc's inet_pton, and the formatter against a
// reference RFC 5952 formatter, with round trips through both.
//
// Input: the whole input is the text to parse. Its first 16 bytes (zero
// padded) are also taken as an IPv6 address and its first 4 as an IPv4
// address, so that formatting sees every kind of address whether or not the
// fuzzer has learnt to spell it.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "client/address.hpp"
#include "fuzz_check.hpp"

namespace {

using pellacor::client::format_ip_address;
using pellacor::client::IpAddress;
using pellacor::client::parse_ip_address;
using pellacor::fuzz::fail;
using pellacor::fuzz::quoted;

using Family = IpAddress::Family;

std::size_t size_of(Family family) { return family == Family::V4 ? 4 : 16; }

std::string hex(const IpAddress& address) {
    std::string out = address.family == Family::V4 ? "v4 " : "v6 ";
    for (std::size_t i = 0; i < size_of(address.family); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", address.bytes[i]);
        out += digits;
    }
    return out;
}

std::string dotted(const std::uint8_t* bytes) {
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.' +
           std::to_string(bytes[3]);
}

std::string hex_groups(const std::array<std::uint16_t, 8>& groups, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%x", groups[i]);
        if (i > from) out += ':';
        out += digits;
    }
    return out;
}

// RFC 5952 section 4, with an IPv4-mapped address as "::ffff:" and dotted decimal.
std::string reference_format(const IpAddress& address) {
    const auto& b = address.bytes;
    if (address.family == Family::V4) return dotted(b.data());
    if (std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) && b[10] == 0xff &&
        b[11] == 0xff) {
        return "::ffff:" + dotted(b.data() + 12);
    }
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    // The longest run of at least two zero groups; the first of equal ones.
    std::size_t best_start = 0;
    std::size_t best_length = 0;
    for (std::size_t start = 0; start < 8; ++start) {
        std::size_t length = 0;
        while (start + length < 8 && groups[start + length] == 0) ++length;
        if (length >= 2 && length > best_length) {
            best_start = start;
            best_length = length;
        }
    }
    if (best_length == 0) return hex_groups(groups, 0, 8);
    return hex_groups(groups, 0, best_start) + "::" + hex_groups(groups, best_start + best_length, 8);
}

// What glibc reads from a NUL-free text: AF_INET without a colon, AF_INET6 with one.
std::optional<IpAddress> glibc_parse(const std::string& text) {
    IpAddress address;
    address.family = text.find(':') == std::string::npos ? Family::V4 : Family::V6;
    if (::inet_pton(address.family == Family::V4 ? AF_INET : AF_INET6, text.c_str(), address.bytes.data()) != 1) {
        return std::nullopt;
    }
    return address;
}

void check_formatting(const IpAddress& address) {
    const std::string text = format_ip_address(address);
    const std::string expected = reference_format(address);
    if (text != expected) fail(hex(address) + " formatted as " + quoted(text) + ", expected " + quoted(expected));
    const auto reparsed = parse_ip_address(text);
    if (!reparsed || *reparsed != address) {
        fail(hex(address) + " formatted as " + quoted(text) + ", which parses " +
             (reparsed ? "as " + hex(*reparsed) : std::string("as nothing")));
    }
    if (format_ip_address(*reparsed) != text) fail("formatting " + quoted(text) + " again changed it");
    const auto by_glibc = glibc_parse(text);
    if (!by_glibc || *by_glibc != address) fail("glibc does not read " + quoted(text) + " as " + hex(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_ip_address(text);
    if (parsed && parsed->family == Family::V4 &&
        !std::all_of(parsed->bytes.begin() + 4, parsed->bytes.end(), [](std::uint8_t x) { return x == 0; })) {
        fail(quoted(text) + " parsed as an IPv4 address with bytes set past the fourth");
    }
    if (text.find('\0') != std::string_view::npos) {
        // inet_pton would stop at the NUL; no address literal holds one.
        if (parsed) fail("accepted " + quoted(text) + ", which holds a NUL");
    } else {
        const auto expected = glibc_parse(std::string(text));
        if (parsed != expected) {
            fail(quoted(text) + " parsed as " + (parsed ? hex(*parsed) : "nothing") + ", glibc reads " +
                 (expected ? hex(*expected) : "nothing"));
        }
    }
    if (parsed) check_formatting(*parsed);

    IpAddress raw;
    raw.family = Family::V6;
    std::copy_n(data, std::min<std::size_t>(size, 16), raw.bytes.begin());
    check_formatting(raw);
    raw.family = Family::V4;
    std::fill(raw.bytes.begin() + 4, raw.bytes.end(), 0);
    check_formatting(raw);
    return 0;
}
