// The address formatter by round trips: every address, formatted, reads back
// as itself through the parser, which is glibc's inet_pton, and formats again
// as the same text. Its canonical form is compared with Python's ipaddress by
// tests/test_client_object.py. The parser must also refuse any text that holds
// a NUL, where inet_pton would stop reading.
//
// Input: the whole input is the text to parse. Its first 16 bytes (zero
// padded) are also taken as an IPv6 address and its first 4 as an IPv4
// address, so that formatting sees every kind of address whether or not the
// fuzzer has learnt to spell it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

void check_formatting(const IpAddress& address) {
    const std::string text = format_ip_address(address);
    const auto reparsed = parse_ip_address(text);
    if (!reparsed || *reparsed != address) {
        fail(hex(address) + " formatted as " + quoted(text) + ", which parses " +
             (reparsed ? "as " + hex(*reparsed) : std::string("as nothing")));
    }
    if (format_ip_address(*reparsed) != text) fail("formatting " + quoted(text) + " again changed it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_ip_address(text);
    if (parsed && parsed->family == Family::V4 &&
        !std::all_of(parsed->bytes.begin() + 4, parsed->bytes.end(), [](std::uint8_t x) { return x == 0; })) {
        fail(quoted(text) + " parsed as an IPv4 address with bytes set past the fourth");
    }
    // inet_pton would stop at a NUL; no address literal holds one.
    if (parsed && text.find('\0') != std::string_view::npos) fail("accepted " + quoted(text) + ", which holds a NUL");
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
