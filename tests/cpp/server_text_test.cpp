/*
 * Checks three text routines: append_utf8_lossy, which appends bytes to a string with ill-formed
 * parts replaced by U+FFFD; is_valid_utf8; and trim_white_space, which returns a view of its input
 * without leading and trailing white space. Expected results come either from a table of hex
 * inputs with outputs in a compact notation, or from local helpers. encode builds UTF-8 for a code
 * point at a chosen length, so overlong forms can be made on purpose. decode_valid with
 * reference_trim gives an independent trim to compare against. The decoder tests cover prefixes,
 * every offset in an ASCII line, every scalar value and whole ranges of ill-formed encodings. The
 * trim tests also reuse the decoded table outputs as inputs.
 */
#include "client/server_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_lossy.hpp"

namespace pellacor::client {
namespace {

// This is the three-byte UTF-8 form of U+FFFD. to_notation looks for it to write '_', and the
// ill-formed range test repeats it once per input byte to build its expected output.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Turns each pair of hex digits into one byte, so "4a" gives 0x4A. The loop needs two digits left,
// so an odd last digit is dropped and an empty string gives no bytes. std::stoi with base 16
// accepts either letter case.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16));
    }
    return bytes;
}

// Hex of `bytes`, with each U+FFFD written as '_': the notation of the
// expected outputs below, readable in a failure message.
std::string to_notation(std::string_view bytes) {
    // The digits are lowercase, so the expected strings in the table must be written in lowercase
    // to compare equal.
    static constexpr char digits[] = "0123456789abcdef";
    std::string notation;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // A three-byte match becomes one '_': index skips two bytes here and the loop's increment
        // skips the third. A U+FFFD already present in the input also shows as '_', so the
        // notation cannot tell it from a replacement.
        if (bytes.substr(index, 3) == replacement) {
            notation += '_';
            index += 2;
            continue;
        }
        // The byte is cast first so the shift and mask act on 0..255 rather than a sign-extended
        // char. For example, 0xC3 writes 'c' from 0xC3 >> 4 and '3' from 0xC3 & 0x0F.
        const auto byte = static_cast<unsigned char>(bytes[index]);
        notation += digits[byte >> 4];
        notation += digits[byte & 0x0F];
    }
    return notation;
}

std::string decode(std::string_view bytes) {
    std::string text;
    // decode starts from an empty string, so the result holds only what append_utf8_lossy wrote
    // for these bytes.
    append_utf8_lossy(bytes, text);
    return text;
}

std::string encode(char32_t code_point, std::size_t length) {
    // Writes code_point in exactly length bytes, even when a shorter form exists, so tests can
    // build overlong encodings. With length 1 the value is cast to a single byte unchanged.
    if (length == 1) return std::string(1, static_cast<char>(code_point));
    std::string bytes(length, '\0');
    // Continuation bytes are filled from the last toward the first, each taking the low six bits
    // behind the 0x80 marker. For U+00E9 in 2 bytes this gives 0x80 | 0x29 = 0xA9 and leaves 3 for
    // the lead byte.
    for (std::size_t index = length - 1; index > 0; --index) {
        bytes[index] = static_cast<char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    // Shifting 0xFF00 right by the length and keeping the low byte gives the lead marker: length 2
    // gives 0x3FC0 & 0xFF = 0xC0, length 3 gives 0x1FE0 & 0xFF = 0xE0, and length 4 gives 0xFF0 &
    // 0xFF = 0xF0.
    const unsigned lead_marker = (0xFF00U >> length) & 0xFFU;  // C0, E0 or F0
    // The bits left after the shifts go into the lead byte, so U+00E9 gives 0xC0 | 3 = 0xC3.
    // Nothing masks them, so a value too large for its length sets marker bits: 0x1FFFFF in 4
    // bytes gives 0xF0 | 7 = 0xF7.
    bytes[0] = static_cast<char>(lead_marker | code_point);
    return bytes;
}

std::size_t shortest_length(char32_t code_point) {
    // Each threshold is the first value that needs one more byte: 0x7F takes 1 byte, 0x80 takes 2,
    // 0x800 takes 3 and 0x10000 takes 4.
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Gives the shortest, well-formed encoding, used for scalar values and for the white space lists.
std::string encode(char32_t code_point) { return encode(code_point, shortest_length(code_point)); }

// Python 3.13's bytes.decode("utf-8", "replace") of hand-picked inputs, of
// each lead byte C0..FF followed by the boundary second bytes, and of random
// inputs weighted towards non-ASCII bytes and white space. Input in hex;
// output in hex with '_' for each U+FFFD.
struct PythonDecodeCase {
    // Pairs of hex digits, converted to bytes by from_hex.
    std::string_view input_hex;
    // The decoder's output written in to_notation's form and compared as a string.
    std::string_view expected;
};

// After decoding, this table is also fed to the trim comparison test, so each entry serves both
// the decoder and the trim_white_space checks.
constexpr PythonDecodeCase python_decode_cases[] = {
    {"", ""},
    {"706c61696e206173636969", "706c61696e206173636969"},
    {"e282", "_"},
    {"e228a1", "_28_"},
    {"f0808080", "____"},
    {"eda080", "___"},
    {"c0af", "__"},
    {"f4908080", "____"},
    {"f09f98", "_"},
    {"f09f9880", "f09f9880"},
    {"f09f9841", "_41"},
    {"c2", "_"},
    {"c241", "_41"},
    {"e28041", "_41"},
    {"f18080", "_"},
    {"f18080c0", "__"},
    {"c1bf", "__"},
    {"c280", "c280"},
    {"dfbf", "dfbf"},
    {"e09fbf", "___"},
    {"e0a080", "e0a080"},
    {"ed9fbf", "ed9fbf"},
    {"edbfbf", "___"},
    {"ee8080", "ee8080"},
    {"efbfbf", "efbfbf"},
    {"efbfbd", "_"},
    {"efbbbf424f4d", "efbbbf424f4d"},
    {"f08fbfbf", "____"},
    {"f0908080", "f0908080"},
    {"f48fbfbf", "f48fbfbf"},
    {"f5808080", "____"},
    {"f888808080", "_____"},
    {"fc8480808080", "______"},
    {"feff", "__"},
    {"eda080edb080", "______"},
    {"61f18080e180c262806380bf64", "61___62_63__64"},
    {"e697a5e69cace8aa9e", "e697a5e69cace8aa9e"},
    {"636166c3a90d0a", "636166c3a90d0a"},
    {"e280a8207465787420c2850d0a", "e280a8207465787420c2850d0a"},
    {"007f80", "007f_"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f________________________________________________________________________________________________________________________________"},
    {"80808180828083808480858086808780888089808a808b808c808d808e808f8090809180928093809480958096809780988099809a809b809c809d809e809f80a080a180a280a380a480a580a680a780a880a980aa80ab80ac80ad80ae80af80b080b180b280b380b480b580b680b780b880b980ba80bb80bc80bd80be80bf80c080c180c280c380c480c580c680c780c880c980ca80cb80cc80cd80ce80cf80d080d180d280d380d480d580d680d780d880d980da80db80dc80dd80de80df80e080e180e280e380e480e580e680e780e880e980ea80eb80ec80ed80ee80ef80f080f180f280f380f480f580f680f780f880f980fa80fb80fc80fd80fe80ff80", "____________________________________________________________________________________________________________________________________c280c380c480c580c680c780c880c980ca80cb80cc80cd80ce80cf80d080d180d280d380d480d580d680d780d880d980da80db80dc80dd80de80df80_____________________________________________"},
    {"c07f808041c080808041c08f808041c090808041c09f808041c0a0808041c0bf808041c0c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"c17f808041c180808041c18f808041c190808041c19f808041c1a0808041c1bf808041c1c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"c27f808041c280808041c28f808041c290808041c29f808041c2a0808041c2bf808041c2c0808041", "_7f__41c280__41c28f__41c290__41c29f__41c2a0__41c2bf__41____41"},
    {"c37f808041c380808041c38f808041c390808041c39f808041c3a0808041c3bf808041c3c0808041", "_7f__41c380__41c38f__41c390__41c39f__41c3a0__41c3bf__41____41"},
    {"c47f808041c480808041c48f808041c490808041c49f808041c4a0808041c4bf808041c4c0808041", "_7f__41c480__41c48f__41c490__41c49f__41c4a0__41c4bf__41____41"},
    {"c57f808041c580808041c58f808041c590808041c59f808041c5a0808041c5bf808041c5c0808041", "_7f__41c580__41c58f__41c590__41c59f__41c5a0__41c5bf__41____41"},
    {"c67f808041c680808041c68f808041c690808041c69f808041c6a0808041c6bf808041c6c0808041", "_7f__41c680__41c68f__41c690__41c69f__41c6a0__41c6bf__41____41"},
    {"c77f808041c780808041c78f808041c790808041c79f808041c7a0808041c7bf808041c7c0808041", "_7f__41c780__41c78f__41c790__41c79f__41c7a0__41c7bf__41____41"},
    {"c87f808041c880808041c88f808041c890808041c89f808041c8a0808041c8bf808041c8c0808041", "_7f__41c880__41c88f__41c890__41c89f__41c8a0__41c8bf__41____41"},
    {"c97f808041c980808041c98f808041c990808041c99f808041c9a0808041c9bf808041c9c0808041", "_7f__41c980__41c98f__41c990__41c99f__41c9a0__41c9bf__41____41"},
    {"ca7f808041ca80808041ca8f808041ca90808041ca9f808041caa0808041cabf808041cac0808041", "_7f__41ca80__41ca8f__41ca90__41ca9f__41caa0__41cabf__41____41"},
    {"cb7f808041cb80808041cb8f808041cb90808041cb9f808041cba0808041cbbf808041cbc0808041", "_7f__41cb80__41cb8f__41cb90__41cb9f__41cba0__41cbbf__41____41"},
    {"cc7f808041cc80808041cc8f808041cc90808041cc9f808041cca0808041ccbf808041ccc0808041", "_7f__41cc80__41cc8f__41cc90__41cc9f__41cca0__41ccbf__41____41"},
    {"cd7f808041cd80808041cd8f808041cd90808041cd9f808041cda0808041cdbf808041cdc0808041", "_7f__41cd80__41cd8f__41cd90__41cd9f__41cda0__41cdbf__41____41"},
    {"ce7f808041ce80808041ce8f808041ce90808041ce9f808041cea0808041cebf808041cec0808041", "_7f__41ce80__41ce8f__41ce90__41ce9f__41cea0__41cebf__41____41"},
    {"cf7f808041cf80808041cf8f808041cf90808041cf9f808041cfa0808041cfbf808041cfc0808041", "_7f__41cf80__41cf8f__41cf90__41cf9f__41cfa0__41cfbf__41____41"},
    {"d07f808041d080808041d08f808041d090808041d09f808041d0a0808041d0bf808041d0c0808041", "_7f__41d080__41d08f__41d090__41d09f__41d0a0__41d0bf__41____41"},
    {"d17f808041d180808041d18f808041d190808041d19f808041d1a0808041d1bf808041d1c0808041", "_7f__41d180__41d18f__41d190__41d19f__41d1a0__41d1bf__41____41"},
    {"d27f808041d280808041d28f808041d290808041d29f808041d2a0808041d2bf808041d2c0808041", "_7f__41d280__41d28f__41d290__41d29f__41d2a0__41d2bf__41____41"},
    {"d37f808041d380808041d38f808041d390808041d39f808041d3a0808041d3bf808041d3c0808041", "_7f__41d380__41d38f__41d390__41d39f__41d3a0__41d3bf__41____41"},
    {"d47f808041d480808041d48f808041d490808041d49f808041d4a0808041d4bf808041d4c0808041", "_7f__41d480__41d48f__41d490__41d49f__41d4a0__41d4bf__41____41"},
    {"d57f808041d580808041d58f808041d590808041d59f808041d5a0808041d5bf808041d5c0808041", "_7f__41d580__41d58f__41d590__41d59f__41d5a0__41d5bf__41____41"},
    {"d67f808041d680808041d68f808041d690808041d69f808041d6a0808041d6bf808041d6c0808041", "_7f__41d680__41d68f__41d690__41d69f__41d6a0__41d6bf__41____41"},
    {"d77f808041d780808041d78f808041d790808041d79f808041d7a0808041d7bf808041d7c0808041", "_7f__41d780__41d78f__41d790__41d79f__41d7a0__41d7bf__41____41"},
    {"d87f808041d880808041d88f808041d890808041d89f808041d8a0808041d8bf808041d8c0808041", "_7f__41d880__41d88f__41d890__41d89f__41d8a0__41d8bf__41____41"},
    {"d97f808041d980808041d98f808041d990808041d99f808041d9a0808041d9bf808041d9c0808041", "_7f__41d980__41d98f__41d990__41d99f__41d9a0__41d9bf__41____41"},
    {"da7f808041da80808041da8f808041da90808041da9f808041daa0808041dabf808041dac0808041", "_7f__41da80__41da8f__41da90__41da9f__41daa0__41dabf__41____41"},
    {"db7f808041db80808041db8f808041db90808041db9f808041dba0808041dbbf808041dbc0808041", "_7f__41db80__41db8f__41db90__41db9f__41dba0__41dbbf__41____41"},
    {"dc7f808041dc80808041dc8f808041dc90808041dc9f808041dca0808041dcbf808041dcc0808041", "_7f__41dc80__41dc8f__41dc90__41dc9f__41dca0__41dcbf__41____41"},
    {"dd7f808041dd80808041dd8f808041dd90808041dd9f808041dda0808041ddbf808041ddc0808041", "_7f__41dd80__41dd8f__41dd90__41dd9f__41dda0__41ddbf__41____41"},
    {"de7f808041de80808041de8f808041de90808041de9f808041dea0808041debf808041dec0808041", "_7f__41de80__41de8f__41de90__41de9f__41dea0__41debf__41____41"},
    {"df7f808041df80808041df8f808041df90808041df9f808041dfa0808041dfbf808041dfc0808041", "_7f__41df80__41df8f__41df90__41df9f__41dfa0__41dfbf__41____41"},
    {"e07f808041e080808041e08f808041e090808041e09f808041e0a0808041e0bf808041e0c0808041", "_7f__41____41____41____41____41e0a080_41e0bf80_41____41"},
    {"e17f808041e180808041e18f808041e190808041e19f808041e1a0808041e1bf808041e1c0808041", "_7f__41e18080_41e18f80_41e19080_41e19f80_41e1a080_41e1bf80_41____41"},
    {"e27f808041e280808041e28f808041e290808041e29f808041e2a0808041e2bf808041e2c0808041", "_7f__41e28080_41e28f80_41e29080_41e29f80_41e2a080_41e2bf80_41____41"},
    {"e37f808041e380808041e38f808041e390808041e39f808041e3a0808041e3bf808041e3c0808041", "_7f__41e38080_41e38f80_41e39080_41e39f80_41e3a080_41e3bf80_41____41"},
    {"e47f808041e480808041e48f808041e490808041e49f808041e4a0808041e4bf808041e4c0808041", "_7f__41e48080_41e48f80_41e49080_41e49f80_41e4a080_41e4bf80_41____41"},
    {"e57f808041e580808041e58f808041e590808041e59f808041e5a0808041e5bf808041e5c0808041", "_7f__41e58080_41e58f80_41e59080_41e59f80_41e5a080_41e5bf80_41____41"},
    {"e67f808041e680808041e68f808041e690808041e69f808041e6a0808041e6bf808041e6c0808041", "_7f__41e68080_41e68f80_41e69080_41e69f80_41e6a080_41e6bf80_41____41"},
    {"e77f808041e780808041e78f808041e790808041e79f808041e7a0808041e7bf808041e7c0808041", "_7f__41e78080_41e78f80_41e79080_41e79f80_41e7a080_41e7bf80_41____41"},
    {"e87f808041e880808041e88f808041e890808041e89f808041e8a0808041e8bf808041e8c0808041", "_7f__41e88080_41e88f80_41e89080_41e89f80_41e8a080_41e8bf80_41____41"},
    {"e97f808041e980808041e98f808041e990808041e99f808041e9a0808041e9bf808041e9c0808041", "_7f__41e98080_41e98f80_41e99080_41e99f80_41e9a080_41e9bf80_41____41"},
    {"ea7f808041ea80808041ea8f808041ea90808041ea9f808041eaa0808041eabf808041eac0808041", "_7f__41ea8080_41ea8f80_41ea9080_41ea9f80_41eaa080_41eabf80_41____41"},
    {"eb7f808041eb80808041eb8f808041eb90808041eb9f808041eba0808041ebbf808041ebc0808041", "_7f__41eb8080_41eb8f80_41eb9080_41eb9f80_41eba080_41ebbf80_41____41"},
    {"ec7f808041ec80808041ec8f808041ec90808041ec9f808041eca0808041ecbf808041ecc0808041", "_7f__41ec8080_41ec8f80_41ec9080_41ec9f80_41eca080_41ecbf80_41____41"},
    {"ed7f808041ed80808041ed8f808041ed90808041ed9f808041eda0808041edbf808041edc0808041", "_7f__41ed8080_41ed8f80_41ed9080_41ed9f80_41____41____41____41"},
    {"ee7f808041ee80808041ee8f808041ee90808041ee9f808041eea0808041eebf808041eec0808041", "_7f__41ee8080_41ee8f80_41ee9080_41ee9f80_41eea080_41eebf80_41____41"},
    {"ef7f808041ef80808041ef8f808041ef90808041ef9f808041efa0808041efbf808041efc0808041", "_7f__41ef8080_41ef8f80_41ef9080_41ef9f80_41efa080_41efbf80_41____41"},
    {"f07f808041f080808041f08f808041f090808041f09f808041f0a0808041f0bf808041f0c0808041", "_7f__41____41____41f090808041f09f808041f0a0808041f0bf808041____41"},
    {"f17f808041f180808041f18f808041f190808041f19f808041f1a0808041f1bf808041f1c0808041", "_7f__41f180808041f18f808041f190808041f19f808041f1a0808041f1bf808041____41"},
    {"f27f808041f280808041f28f808041f290808041f29f808041f2a0808041f2bf808041f2c0808041", "_7f__41f280808041f28f808041f290808041f29f808041f2a0808041f2bf808041____41"},
    {"f37f808041f380808041f38f808041f390808041f39f808041f3a0808041f3bf808041f3c0808041", "_7f__41f380808041f38f808041f390808041f39f808041f3a0808041f3bf808041____41"},
    {"f47f808041f480808041f48f808041f490808041f49f808041f4a0808041f4bf808041f4c0808041", "_7f__41f480808041f48f808041____41____41____41____41____41"},
    {"f57f808041f580808041f58f808041f590808041f59f808041f5a0808041f5bf808041f5c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"f67f808041f680808041f68f808041f690808041f69f808041f6a0808041f6bf808041f6c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"f77f808041f780808041f78f808041f790808041f79f808041f7a0808041f7bf808041f7c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"f87f808041f880808041f88f808041f890808041f89f808041f8a0808041f8bf808041f8c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"f97f808041f980808041f98f808041f990808041f99f808041f9a0808041f9bf808041f9c0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"fa7f808041fa80808041fa8f808041fa90808041fa9f808041faa0808041fabf808041fac0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"fb7f808041fb80808041fb8f808041fb90808041fb9f808041fba0808041fbbf808041fbc0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"fc7f808041fc80808041fc8f808041fc90808041fc9f808041fca0808041fcbf808041fcc0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"fd7f808041fd80808041fd8f808041fd90808041fd9f808041fda0808041fdbf808041fdc0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"fe7f808041fe80808041fe8f808041fe90808041fe9f808041fea0808041febf808041fec0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"ff7f808041ff80808041ff8f808041ff90808041ff9f808041ffa0808041ffbf808041ffc0808041", "_7f__41____41____41____41____41____41____41____41"},
    {"61e2819f1ce2808bc2", "61e2819f1ce2808b_"},
    {"9ce2e009c2ed1c", "___09__1c"},
    {"eec3a9ed84e2e2808aefbbbf8f0ac3a9e28080b8", "_c3a9__e2808aefbbbf_0ac3a9e28080_"},
    {"c2a0610a20aceef4", "c2a0610a20___"},
    {"bced", "__"},
    {"c2f41cdf0a8fe38080e0f4", "__1c_0a_e38080__"},
    {"85841ccad2cc7e0a1cade2819ff09f9880", "__1c___7e0a1c_e2819ff09f9880"},
    {"c50ae280afb2", "_0ae280af_"},
    {"7e", "7e"},
    {"e28080c3a9d2afd561e6b7e061bc20f09f9880", "e28080c3a9d2af_61__61_20f09f9880"},
    {"e2808bcbe280a9aff0e280800b98e281edeb", "e2808b_e280a9__e280800b____"},
    {"09e0a080bbf09f9880f8a809", "09e0a080_f09f9880__09"},
    {"e2808a", "e2808a"},
    {"0aa6d9cac2a0f09f9880b30d207eefbbbf7e", "0a___c2a0f09f9880_0d207eefbbbf7e"},
    {"90800ae280af61f0e280afc21c", "__0ae280af61_e280af_1c"},
    {"c3a9ed9fbfe2", "c3a9ed9fbf_"},
    {"0d20a1f4f27e", "0d20___7e"},
    {"d7c387e29be262cbcdf4c2a0", "_c387__62___c2a0"},
    {"9d1cabe88562dfdc0ae19a80d6ed", "_1c__62__0ae19a80__"},
    {"b20cc809", "_0c_09"},
    {"d9619b0d", "_61_0d"},
    {"f4efbbbffcc285f48fbfbf09edecf984efbbbf", "_efbbbf_c285f48fbfbf09____efbbbf"},
    {"cd", "_"},
    {"0dd00c", "0d_0c"},
    {"c2c21c", "__1c"},
    {"e2819fe4e2808a81e2808b0df21cacc2a0", "e2819f_e2808a_e2808b0d_1c_c2a0"},
    {"62e7e4f09f9880f09f9880f0c3a9", "62__f09f9880f09f9880_c3a9"},
    {"e2628109f48fbfbfea", "_62_09f48fbfbf_"},
    {"de0d0aaca1208de280a9e280a9ed9fbfe5f309", "_0d0a__20_e280a9e280a9ed9fbf__09"},
    {"e6da0be0a0800ac28520e28080", "__0be0a0800ac28520e28080"},
    {"c3a9a7efbbbfedbff487", "c3a9_efbbbf___"},
    {"93e2808a61", "_e2808a61"},
    {"0de38080f4f48fbfbf20f48097e2f09f9880f48fbfbfa6e2808b", "0de38080_f48fbfbf20__f09f9880f48fbfbf_e2808b"},
    {"e2808be2e1c3a9bee2808b81e2819ff4d9b509c8", "e2808b__c3a9_e2808b_e2819f_d9b509_"},
    {"f0d89f0aa693", "_d89f0a__"},
    {"c3a9e19a80a509f4d209", "c3a9e19a80_09__09"},
    {"61e0e38080eba8", "61_e38080_"},
    {"ed7e", "_7e"},
    {"e19a80e0e6e0a4c3a9dbcb1c20", "e19a80___c3a9__1c20"},
    {"f0", "_"},
    {"e9e2c9", "___"},
    {"e28080", "e28080"},
    {"e2819ff09f9880d4f4b9f4c2e2808b", "e2819ff09f9880_____e2808b"},
    {"d6d0c1f092efbbbf", "____efbbbf"},
    {"61e0a08092a3f1ccd6c2a0e061ed0982", "61e0a080_____c2a0_61_09_"},
    {"f0e0a08061", "_e0a08061"},
    {"f09f98800a62e280a9ebf4e280a9e0a080b5817e", "f09f98800a62e280a9__e280a9e0a080__7e"},
    {"e093e2808bbf0dbec4f2f4", "__e2808b_0d____"},
    {"dec285f4a20dec20ede28080e38080", "_c285__0d_20_e28080e38080"},
    {"0aed9fbff4a692c2f2b4c2f48fbfbfc3a5ed9fbf", "0aed9fbf______f48fbfbfc3a5ed9fbf"},
    {"ac9c96e2808aed9fbfede2819fede38080a8", "___e2808aed9fbf_e2819f_e38080_"},
    {"c6e280a8", "_e280a8"},
    {"85e2c2e280a9f4edf00aa8e280af", "___e280a9___0a_e280af"},
    {"c2edf0e5e19a80f09f9880e0e00d6287", "____e19a80f09f9880__0d62_"},
    {"85fbf4e50c84", "____0c_"},
    {"20e380800af00bf7e2", "20e380800a_0b__"},
    {"e280800ddad3c27e9dc2", "e280800d___7e__"},
    {"e2808bf4f09f9880dca5", "e2808b_f09f9880dca5"},
    {"f09f9880df", "f09f9880_"},
    {"9320dbbce5b3", "_20dbbc_"},
    {"0ac2a0f0c2efbbbfe0a080e2808bef1ce2e2808b", "0ac2a0__efbbbfe0a080e2808b_1c_e2808b"},
    {"f48fbfbf7e", "f48fbfbf7e"},
    {"0de280a90dc285ca", "0de280a90dc285_"},
    {"1c0a0de0f3e2808062", "1c0a0d__e2808062"},
    {"e1e280af20e38080d6e3f1c3a987", "_e280af20e38080___c3a9_"},
    {"e0c0efbbbfefbbbfe70d", "__efbbbfefbbbf_0d"},
    {"a8f4e19a80eb0ae7e38080840de9", "__e19a80_0a_e38080_0d_"},
    {"09e4b762cbb120d909e2e78b", "09_62cbb120_09__"},
    {"e67e61be62e0a080e2f48fbfbf", "_7e61_62e0a080_f48fbfbf"},
    {"84c2e0a080d2b50ae3808061", "__e0a080d2b50ae3808061"},
    {"93efbbbfada5e2819f09ede38080", "_efbbbf__e2819f09_e38080"},
    {"e0a080ed9fbfed9fbfc285e3e2819f09badd99", "e0a080ed9fbfed9fbfc285_e2819f09_dd99"},
    {"0b2020e280afed1ce280afe19a80ede9e3808081", "0b2020e280af_1ce280afe19a80__e38080_"},
    {"96efbbbff00dcae2b49eed91c3f09f98809e", "_efbbbf_0d_e2b49e__f09f9880_"},
    {"b1e0c69d7ed0bae0c285", "__c69d7ed0ba_c285"},
    {"e2819fd0ec7e", "e2819f__7e"},
    {"207ef4200d", "207e_200d"},
    {"090cbfea0d", "090c__0d"},
    {"ed9fbff0f48fbfbf09e2e2808acb", "ed9fbf_f48fbfbf09_e2808a_"},
    {"f4a37e", "__7e"},
    {"89e2808bc3a9c6f3f40db9201cf48fbfbf", "_e2808bc3a9___0d_201cf48fbfbf"},
    {"e2e280a9af", "_e280a9_"},
    {"e0910b1c610df0e19a800a8d", "__0b1c610d_e19a800a_"},
    {"e2808bf09f9880c2a4d9", "e2808bf09f9880c2a4_"},
    {"1cc42062c3a9ecb3e2819fe280afc90d", "1c_2062c3a9_e2819fe280af_0d"},
    {"f09f9880c588e380800df4e280afa3c3a9ed0d", "f09f9880c588e380800d_e280af_c3a9_0d"},
    {"f4ed9fbfe0a987e0", "_ed9fbfe0a987_"},
    {"e0f3", "__"},
    {"e0d0c6e0a08083", "___e0a080_"},
    {"ac", "_"},
    {"20e5e0a080aff0ed94f40a", "20_e0a080____0a"},
    {"e5edc2e2819fe20df4e2808a92", "___e2819f_0d_e2808a_"},
    {"6186", "61_"},
    {"c8860db5f09f9880ed9fbf099b61c2851c0a", "c8860d_f09f9880ed9fbf09_61c2851c0a"},
    {"b2c79a7ee0", "_c79a7e_"},
    {"e29220e0e280a8c3a9e19a8009c80994e2808b", "_20_e280a8c3a9e19a8009_09_e2808b"},
    {"dde2808bc28562ffe2808061", "_e2808bc28562_e2808061"},
    {"e0e0e2819f83af09c3", "__e2819f__09_"},
    {"c2f48fbfbfadb2f1e2808b", "_f48fbfbf___e2808b"},
    {"edd37ecf0dab", "__7e_0d_"},
    {"ef980a62d9efbbbf", "_0a62_efbbbf"},
    {"e0a080edc2a0edefbbbf87e2808bb809", "e0a080_c2a0_efbbbf_e2808b_09"},
    {"ed9fbff48fbfbfe0a080cd", "ed9fbff48fbfbfe0a080_"},
    {"f09f9880f1f08feff4", "f09f9880_____"},
    {"c3a9929c89ffc3a9f409", "c3a9____c3a9_09"},
    {"97e280a80df09f9880f09f9880e2a320a4d8a0f482", "_e280a80df09f9880f09f9880_20_d8a0_"},
    {"0dc3a9ed9fbfb80aed9fbff0ecc2a0ed9fbfe2808ad50d", "0dc3a9ed9fbf_0aed9fbf__c2a0ed9fbfe2808a_0d"},
    {"7ef09f9880f9e1f09f9880f7ed9fbfa109e0ec", "7ef09f9880__f09f9880_ed9fbf_09__"},
    {"0a", "0a"},
    {"93d9dee0a080b9", "___e0a080_"},
    {"1cefe9e09af0e2c17eed9fbfc262", "1c_______7eed9fbf_62"},
    {"7ee2808b62c20db2e280afe6e0f097", "7ee2808b62_0d_e280af___"},
    {"f081e0f462", "____62"},
    {"e28080c2d593bbe2c192bda8f48fbfbf61b2", "e28080_d593______f48fbfbf61_"},
    {"c461e861cefb1c", "_61_61__1c"},
    {"d3c3a9cd81f091e3e19a80e2e38080", "_c3a9cd81__e19a80_e38080"},
    {"ace4", "__"},
    {"f09f98809a0be2c9e4", "f09f9880_0b___"},
    {"8bed9fbf", "_ed9fbf"},
    {"61aa", "61_"},
    {"89c2c2a0dd9fcf1c0a", "__c2a0dd9f_1c0a"},
    {"f0090aed90e2808bf09f98800ae2819fe2808bed", "_090a_e2808bf09f98800ae2819fe2808b_"},
    {"0dade2aa62", "0d__62"},
    {"c2d0e2808bcbdbc7", "__e2808b___"},
    {"ed9fbff48fbfbff08699ba80c3a9baab93c3a9c7", "ed9fbff48fbfbf_____c3a9___c3a9_"},
    {"cac285c881ace280afa8", "_c285c881_e280af_"},
    {"efbbbf86e4c0", "efbbbf___"},
    {"e6e60a20cf7e0ab6a5ed1c", "__0a20_7e0a___1c"},
    {"c2a0c2e0a080d8bcedfeed9fbfea", "c2a0_e0a080d8bc__ed9fbf_"},
    {"e2808b6185e0ed9fbf9b", "e2808b61__ed9fbf_"},
    {"d920b2f09f98800a0a", "_20_f09f98800a0a"},
    {"ed9fbff4d4e2c285e38080", "ed9fbf___c285e38080"},
    {"0df09f9880c2e0f2f8", "0df09f9880____"},
    {"e19a80f4b8", "e19a80__"},
    {"0dcfcbeb", "0d___"},
    {"ffa0", "__"},
    {"0ab2c2e462e0a080e2808091d9a2b39fd2", "0a___62e0a080e28080_d9a2___"},
    {"c3a9df9293a0e0", "c3a9df92___"},
    {"efbbbfb6bdefbbbfc3a97e0cd861e0a08061", "efbbbf__efbbbfc3a97e0c_61e0a08061"},
    {"7e9e20208a", "7e_2020_"},
    {"f4e280a9d30ae2808bdbf0f0e2808bdbc29289", "_e280a9_0ae2808b___e2808b_c292_"},
    {"c6e0a0b4c1", "_e0a0b4_"},
    {"20e2808b0aa2f09f9880e280afd7f48fbfbf62", "20e2808b0a_f09f9880e280af_f48fbfbf62"},
    {"e38080c3a91c0ae7ff", "e38080c3a91c0a__"},
    {"efbbbfafc296851cc28561cf85", "efbbbf_c296_1cc28561cf85"},
    {"ede2819fe061d8090a", "_e2819f_61_090a"},
    {"efbbbfc6e0a080c71cc3c2a0efbbbfe19a80ed0d09", "efbbbf_e0a080_1c_c2a0efbbbfe19a80_0d09"},
    {"c6e0e2c2a0e19a80f09f9880099f", "___c2a0e19a80f09f988009_"},
    {"0d0cf0e293e2e280a9", "0d0c___e280a9"},
    {"f09f98800ae2808be19a80ced0610da9", "f09f98800ae2808be19a80__610d_"},
    {"b5ed0a62", "__0a62"},
    {"8be28f", "__"},
    {"ed61e2808a20f48fbfbf097e0a0af09f98800b0d", "_61e2808a20f48fbfbf097e0a0af09f98800b0d"},
    {"abe0a080e280a8", "_e0a080e280a8"},
    {"f09f9880ed0dab0df0c561e28080c1", "f09f9880_0d_0d__61e28080_"},
    {"e7efe19a80611cc6a4ed9fbff09f9880f4", "__e19a80611cc6a4ed9fbff09f9880_"},
    {"cef4cb85c3a9e5", "__cb85c3a9_"},
    {"8cf40af48fbfbfd861c520a3f420c2c3", "__0af48fbfbf_61_20__20__"},
    {"61ec09e3e2e2", "61_09___"},
    {"f4e1e2f0", "____"},
    {"f09f9880e280a9d0e2f10920e2e6e299", "f09f9880e280a9___0920___"},
    {"b4ed9fbfe2819ff4", "_ed9fbfe2819f_"},
    {"d6", "_"},
    {"b0e0a080d2e9c28509cfd2f48fbfbf62", "_e0a080__c28509__f48fbfbf62"},
    {"b981e0a080c2edefbbbf0bc2858fdecdf09f98801c", "__e0a080__efbbbf0bc285___f09f98801c"},
    {"0cf6f48fbfbfe2f09f988089efbbbf", "0c_f48fbfbf_f09f9880_efbbbf"},
    {"f5d4c1ed20e0e0c81c", "____20___1c"},
    {"0da7f4", "0d__"},
    {"bccdc3a9e2a9f09f9880e2cc0ce50c", "__c3a9_f09f9880__0c_0c"},
    {"61ed9fbfed9fbf7e0ced1c97e0d4e09e", "61ed9fbfed9fbf7e0c_1c_____"},
    {"d6e2808b20f48ae80de2", "_e2808b20__0d_"},
    {"eef4e0a08096e2808ac3a909", "__e0a080_e2808ac3a909"},
    {"a2f4ed9fbfbf8181e0a080", "__ed9fbf___e0a080"},
    {"c2c2a0", "_c2a0"},
    {"c10a9e0c", "_0a_0c"},
    {"8ac2a0", "_c2a0"},
    {"e29f091ccd", "_091c_"},
    {"c2a0a9207e", "c2a0_207e"},
    {"f09f9880ed1cf09f988009ed9fbff07eed61", "f09f9880_1cf09f988009ed9fbf_7e_61"},
    {"20", "20"},
    {"61dfc6c20a1c628ae280afb50d", "61___0a1c62_e280af_0d"},
    {"0d0deead", "0d0d_"},
    {"20e7e2819f0b", "20_e2819f0b"},
    {"e2819f", "e2819f"},
    {"ed9fbff0e47ed261e3e19a80b2c2", "ed9fbf__7e_61_e19a80__"},
    {"62e0a0807ee38080", "62e0a0807ee38080"},
    {"d8b2b8", "d8b2_"},
    {"09c981", "09c981"},
    {"099e61b2e0f09f9880ebafc2a0f09f98800d", "09_61__f09f9880_c2a0f09f98800d"},
    {"c9", "_"},
    {"c2a0e0d085da8dc2859fc285c285b3ed", "c2a0_d085da8dc285_c285c285__"},
    {"0dd0e9ae", "0d__"},
    {"f0d40ae261ec62aa8b", "__0a_61_62__"},
    {"ecdce1c285620a9bc462c2a00d61dc", "___c285620a__62c2a00d61_"},
    {"95b2e2819f0a9497b0e280a9f4baed8cbb", "__e2819f0a___e280a9__ed8cbb"},
    {"0df48fbfbf0c0d9ef4ed9fbf1c6295", "0df48fbfbf0c0d__ed9fbf1c62_"},
    {"0bc596e3808020", "0bc596e3808020"},
    {"e280afe280af6209e28080f09f9880e0", "e280afe280af6209e28080f09f9880_"},
    {"0ab1ed92f48fbfbfcbc2b9e0a08009c6", "0a__f48fbfbf_c2b9e0a08009_"},
    {"89e2808bc2a0ecefbbbf20", "_e2808bc2a0_efbbbf20"},
    {"e6e280afe0a080ad090a", "_e280afe0a080_090a"},
    {"c462e1eff4d0e0a080f09f988020", "_62____e0a080f09f988020"},
    {"d2a70aefbbbfa1620abac2e0a08094f48fbfbf", "d2a70aefbbbf_620a__e0a080_f48fbfbf"},
    {"e19a800d8a", "e19a800d_"},
    {"e2808ae2819fe2808be38080f4e38080e280a9f48fbfbf85bb", "e2808ae2819fe2808be38080_e38080e280a9f48fbfbf__"},
    {"7eebf4", "7e__"},
    {"0b0ded9fbfbbe0a08009e2808a", "0b0ded9fbf_e0a08009e2808a"},
    {"c3", "_"},
    {"9ad77eb0eded", "__7e___"},
    {"e2808b0af0e38080afc2a0e280a984e280a9ed9fbfe2808ac2ed9fbf", "e2808b0a_e38080_c2a0e280a9_e280a9ed9fbfe2808a_ed9fbf"},
    {"7e958dc2c3a91c8a0aafe8", "7e___c3a91c_0a__"},
    {"efbbbf", "efbbbf"},
    {"e19a80e2808020c2ed9fbfa69de2948af4", "e19a80e2808020_ed9fbf__e2948a_"},
    {"c27e0a7ec285a1", "_7e0a7ec285_"},
    {"bf0af48fbfbf", "_0af48fbfbf"},
    {"c3a9eda6b7e2808ae4", "c3a9___e2808a_"},
    {"c0ed9fbfe280808fa7e4c2e2819f0a", "_ed9fbfe28080____e2819f0a"},
    {"e280af20090ae2808be2808b8cddc285f4", "e280af20090ae2808be2808b__c285_"},
    {"ece00acd", "__0a_"},
    {"efbbbf200d09c1f40ac285ac81", "efbbbf200d09__0ac285__"},
    {"8df09f98800bed9fbfd8aa0d610aa7f0c8", "_f09f98800bed9fbfd8aa0d610a___"},
    {"c3a90ae0a080e3808020ccfea91cc2f48fbfbff09f98800a", "c3a90ae0a080e3808020___1c_f48fbfbff09f98800a"},
    {"e3f4e280af", "__e280af"},
    {"eaf4d1f2b1ce", "_____"},
    {"097e0ae280a9b0", "097e0ae280a9_"},
    {"e280afe8f40ac2a08af09f98800de280a8a8d4fc", "e280af__0ac2a0_f09f98800de280a8___"},
    {"aee2808bf09f9880c7", "_e2808bf09f9880_"},
    {"0d89200a1ce280a8c60ac60a20c3a9cf", "0d_200a1ce280a8_0a_0a20c3a9_"},
    {"ede19a808ce280a9f09f9880ed9fbfbae2e3af0ae0c285", "_e19a80_e280a9f09f9880ed9fbf___0a_c285"},
    {"e280af96e280aff0ccc10d20", "e280af_e280af___0d20"},
    {"d0e2819ff48fbfbfe2808a0a62ef", "_e2819ff48fbfbfe2808a0a62_"},
    {"93ed9fbfed0cefbbbf62e0a080e2808ba6e2819ff0e2e0a080", "_ed9fbf_0cefbbbf62e0a080e2808b_e2819f__e0a080"},
    {"c0c88fe2efbbbf200b8ae2c11ce0a080", "_c88f_efbbbf200b___1ce0a080"},
    {"e8e0b4e28080", "__e28080"},
    {"e280a8c285f48fbfbfedf48fbfbfd4", "e280a8c285f48fbfbf_f48fbfbf_"},
    {"b2", "_"},
    {"0ac262e280afe2808b7e", "0a_62e280afe2808b7e"},
    {"d80ae8e4c3a9c2a0c3a9e220c3a9e2808be19a80", "_0a__c3a9c2a0c3a9_20c3a9e2808be19a80"},
    {"09aff48fbfbfe2caf48fbfbf6109c909", "09_f48fbfbf__f48fbfbf6109_09"},
    {"7ec0a8f48fbfbff2cbaae19a8009", "7e__f48fbfbf_cbaae19a8009"},
    {"cb84e2819f89d51cece28080efbbbffcf320", "cb84e2819f__1c_e28080efbbbf__20"},
    {"e2808bd58fede2808bf0", "e2808bd58f_e2808b_"},
    {"ab0920f893e2efbbbf7e920dede280a820", "_0920___efbbbf7e_0d_e280a820"},
    {"0df0eded", "0d___"},
    {"e0bee0e0b1b2ddc2a0e19a80e2819fc20d", "__e0b1b2_c2a0e19a80e2819f_0d"},
    {"cfc28c8be2c2efbbbf98", "_c28c___efbbbf_"},
    {"a1c2a083f0e38080a6f4e7e2907e20bd", "_c2a0__e38080____7e20_"},
    {"889acbbaf48fbfbfc2a0d6e8f0", "__cbbaf48fbfbfc2a0___"},
    {"dea6", "dea6"},
    {"dae2ae", "__"},
    {"d482ede220f4c2a0f4", "d482__20_c2a0_"},
    {"c2efbbbfe28080cf", "_efbbbfe28080_"},
    {"9e1c7e629320d609bdbba2", "_1c7e62_20_09___"},
    {"c2a09862f0e2808b62868ec0e280a9bb20", "c2a0_62_e2808b62___e280a9_20"},
    {"b6", "_"},
    {"9709", "_09"},
    {"a197e2808be2808bc2a0e08db7f0", "__e2808be2808bc2a0____"},
    {"d0d6e2808ae0da", "__e2808a__"},
    {"c285b3c3a984ebcf20bf", "c285_c3a9___20_"},
    {"e280a9c4", "e280a9_"},
    {"61a8e280afc285e2808bf0", "61_e280afc285e2808b_"},
    {"e195e28080957ea1edf4ea0d", "_e28080_7e____0d"},
    {"1c", "1c"},
    {"62", "62"},
    {"82c7daa70dba7e", "__daa70d_7e"},
    {"0ae0a080a5e280afe0a080efbbbf62f48fbfbff09f98800df1e0", "0ae0a080_e280afe0a080efbbbf62f48fbfbff09f98800d__"},
    {"f0e19a808d0daf", "_e19a80_0d_"},
    {"0da8e2ae1c", "0d__1c"},
    {"e2808b95f4e19a80e2808bf48fbfbf0961e380807e0ded9fbf", "e2808b__e19a80e2808bf48fbfbf0961e380807e0ded9fbf"},
    {"edaa92d97e", "____7e"},
    {"c3e2628ec291", "__62_c291"},
    {"f09f9880c2a0e280afcced", "f09f9880c2a0e280af__"},
    {"0bf48fbfbfb7a20cf47e0db861c593", "0bf48fbfbf__0c_7e0d_61c593"},
    {"a88fed1c1c8c", "___1c1c_"},
    {"0ae16209090ae2808aabf00aa7", "0a_6209090ae2808a__0a_"},
    {"e280a9e0ade2c561", "e280a9___61"},
    {"990af87ef4e2808aed9fbfede3808085e2819f", "_0a_7e_e2808aed9fbf_e38080_e2819f"},
    {"1cf4f09f9880a6a50de2cde2c7f9f5", "1c_f09f9880__0d______"},
    {"f46209ed9fbff09f9880edf061", "_6209ed9fbff09f9880__61"},
    {"ed9fbf0addebc9e2c26180a40de682", "ed9fbf0a_____61__0d_"},
    {"ab80bf09e0fa", "___09__"},
    {"e280aff4d862e0ebf4", "e280af__62___"},
    {"86ede2808af3", "__e2808a_"},
    {"e0a080b4cce19a808aefbbbff40bc8e2e8", "e0a080__e19a80_efbbbf_0b___"},
    {"c97eed9fbf", "_7eed9fbf"},
    {"e280a8f194e0a080a7e19a80f0ed9fbfefbbbf81a7", "e280a8_e0a080_e19a80_ed9fbfefbbbf__"},
    {"a4e2808aedce8d", "_e2808a_ce8d"},
    {"0da3e2808b", "0d_e2808b"},
    {"e280a8f2c3a980bc20cceced", "e280a8_c3a9__20___"},
    {"940abb85e909", "_0a___09"},
    {"e0fe610a8761d2b3", "__610a_61d2b3"},
    {"a92082c2e00de19a80", "_20___0de19a80"},
    {"c3a9efbbbfe0a080e2819f7e0cf09f98800ae9e280800a", "c3a9efbbbfe0a080e2819f7e0cf09f98800a_e280800a"},
    {"c29a", "c29a"},
    {"0d83dc", "0d__"},
    {"e0b8", "_"},
    {"e5c2a009a4", "_c2a009_"},
};

TEST(Utf8DecodeTest, MatchesPythonReplaceDecoder) {
    // Each case runs three checks: the output must match in notation, the output itself must be
    // valid UTF-8, and is_valid_utf8 of the input must agree with whether decoding changed it.
    for (const auto& [input_hex, expected] : python_decode_cases) {
        // Labels any failure in this iteration with the input's hex, so the failing table entry
        // can be found.
        SCOPED_TRACE(input_hex);
        const std::string input = from_hex(input_hex);
        const std::string output = decode(input);
        EXPECT_EQ(to_notation(output), expected);
        // The output must pass is_valid_utf8 whatever the input was, which ties the validator and
        // the decoder to one definition.
        EXPECT_TRUE(is_valid_utf8(output));
        // Decoding leaves exactly the valid inputs unchanged.
        EXPECT_EQ(is_valid_utf8(input), output == input);
    }
}

TEST(Utf8DecodeTest, AppendsToWhatTheStringHolds) {
    // Three calls append in turn and "kept:" stays in front. The ill-formed byte in the first
    // input becomes one replacement without swallowing the 'z' after it.
    std::string out = "kept:";
    append_utf8_lossy("a\xC0z", out);
    // An empty input adds nothing.
    append_utf8_lossy("", out);
    // A sequence cut off at the end of an input is replaced within that same call, so nothing
    // waits for a later input.
    append_utf8_lossy("\xE2\x82", out);
    EXPECT_EQ(out, "kept:a\xEF\xBF\xBDz\xEF\xBF\xBD");
}

// A view cut inside a character ends there, whatever bytes follow it in
// memory: each prefix must decode like a copy of it standing alone.
TEST(Utf8DecodeTest, ReadsNothingPastTheEndOfTheView) {
    constexpr std::string_view buffer = "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9";
    // Prefix lengths run from 0 through the full buffer, so the cut lands both between characters
    // and inside them.
    for (std::size_t length = 0; length <= buffer.size(); ++length) {
        const std::string_view prefix = buffer.substr(0, length);
        // The copy owns storage that ends at the cut, while the view's next byte in memory is
        // still the rest of the buffer. The two decode alike only if the routines stop at the
        // view's size.
        const std::string copy(prefix);
        SCOPED_TRACE(to_notation(copy));
        EXPECT_EQ(decode(prefix), decode(copy));
        // The validator must also judge the prefix on its own, so a cut character makes the prefix
        // invalid whatever bytes follow it in memory.
        EXPECT_EQ(is_valid_utf8(prefix), is_valid_utf8(copy));
    }
}

// The ASCII fast path works on whole words, so each insertion is tried at
// every offset of a line long enough to span several of them, including
// the very end, where multi-byte sequences are cut short.
TEST(Utf8DecodeTest, NonAsciiBytesAtEveryOffsetOfAnAsciiLine) {
    // Holds one byte string placed into the line, the output it must decode to, and whether it is
    // tried only with nothing after it.
    struct Insertion {
        std::string_view bytes;
        std::string_view decoded;
        // When true, no 'z' padding follows, so the insertion is tried only as the last bytes of
        // the input, after 0 to 40 'a' bytes.
        bool at_end_only;
    };
    // Entries whose decoded form equals their bytes are expected to be valid. The others must turn
    // into the replacement bytes given beside them, whatever ASCII surrounds them.
    const Insertion insertions[] = {
        {"\x80", "\xEF\xBF\xBD", false},
        {"\xFF", "\xEF\xBF\xBD", false},
        {"\xC3\xA9", "\xC3\xA9", false},
        {"\xE2\x80\xA8", "\xE2\x80\xA8", false},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
        {"\xE2\x82", "\xEF\xBF\xBD", false},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD", true},
    };
    // Offsets run from 0 through 40 inclusive, so the insertion lands at the start, at each
    // position inside and right after the last 'a'. The 'z' padding shrinks as the offset grows,
    // keeping the input at 40 bytes plus the insertion.
    constexpr std::size_t line_length = 40;
    for (const auto& insertion : insertions) {
        for (std::size_t offset = 0; offset <= line_length; ++offset) {
            SCOPED_TRACE(to_notation(insertion.bytes) + " at " + std::to_string(offset));
            const std::string before(offset, 'a');
            const std::string after(insertion.at_end_only ? 0 : line_length - offset, 'z');
            const std::string input = before + std::string(insertion.bytes) + after;
            // Both sides are compared in notation, so a mismatch shows the hex around the
            // insertion rather than raw bytes.
            EXPECT_EQ(to_notation(decode(input)),
                      to_notation(before + std::string(insertion.decoded) + after));
            // The 'a' and 'z' padding is ASCII, so the validity of the whole line depends only on
            // the insertion.
            EXPECT_EQ(is_valid_utf8(input), insertion.bytes == insertion.decoded);
        }
    }
}

TEST(Utf8DecodeTest, EveryScalarValueIsValidAndKept) {
    // Walks every scalar value in its shortest form, and each must pass is_valid_utf8 and decode
    // to itself. char32_t has at least 32 bits, so stepping past 0x10FFFF ends the loop instead of
    // wrapping.
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        // Surrogates are not scalar values. Reaching 0xD800 jumps to 0xE000, which skips the 2048
        // values 0xD800 through 0xDFFF.
        if (code_point == 0xD800) code_point = 0xE000;
        const std::string bytes = encode(code_point);
        if (!is_valid_utf8(bytes) || decode(bytes) != bytes) {
            // FAIL() returns from the test body, so only the first failing value is reported
            // rather than one message per code point.
            FAIL() << "U+" << std::hex << static_cast<std::uint32_t>(code_point);
        }
    }
}

// Overlong forms, surrogates and values beyond U+10FFFF: no prefix longer
// than the lead byte of such an encoding can begin a valid sequence, so
// each of its bytes becomes one U+FFFD.
TEST(Utf8DecodeTest, IllFormedEncodingsAreReplacedBytewise) {
    // An inclusive range of values and the byte count used to encode them.
    struct Range {
        char32_t first;
        char32_t last;
        std::size_t length;
    };
    // Three ranges use one byte more than needed: up to 0x7F in 2 bytes, up to 0x7FF in 3 and up
    // to 0xFFFF in 4, each including the smaller values. One range covers the surrogates at 3
    // bytes. The last covers 0x110000 through 0x1FFFFF, the rest of the 21 bits a 4-byte form can
    // hold.
    const Range ranges[] = {
        {0x0000, 0x007F, 2},   {0x0000, 0x07FF, 3},     {0x0000, 0xFFFF, 4},
        {0xD800, 0xDFFF, 3},   {0x110000, 0x1FFFFF, 4},
    };
    for (const auto& [first, last, length] : ranges) {
        std::string expected;
        // The expected text is one replacement per input byte, so 2, 3 or 4 of them, built once
        // per range.
        for (std::size_t index = 0; index < length; ++index) expected += replacement;
        for (char32_t code_point = first; code_point <= last; ++code_point) {
            // Passing length explicitly gives the overlong, surrogate or out-of-range form that
            // encode(code_point) alone never produces.
            const std::string bytes = encode(code_point, length);
            // If either check fails, the test stops and reports the value, its length and the
            // decoded notation.
            if (is_valid_utf8(bytes) || decode(bytes) != expected) {
                FAIL() << "U+" << std::hex << static_cast<std::uint32_t>(code_point) << " in "
                       << length << " bytes: " << to_notation(decode(bytes));
            }
        }
    }
}

// The characters trim_white_space is expected to remove at the ends. reference_is_white_space
// searches this list, and the random test draws from it.
constexpr char32_t white_space[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001,
    0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
    0x202F, 0x205F, 0x3000,
};

// Characters that other definitions count as white space, or whose UTF-8
// shares all but the last byte with a white space character.
constexpr char32_t not_white_space[] = {
    0x0008, 0x000E, 0x001C, 0x001D, 0x001E, 0x001F, 0x0021, 0x0084, 0x00A1, 0x1681,
    0x180E, 0x200B, 0x200C, 0x2027, 0x202A, 0x2030, 0x205E, 0x2060, 0x3001, 0xFEFF,
    0x2080, 0x1F600, 0x10FFFF,
};

// A linear search over the list; membership in it is the whole definition the reference trim uses.
bool reference_is_white_space(char32_t code_point) {
    return std::ranges::find(white_space, code_point) != std::end(white_space);
}

// One character of valid text, with its code point and the byte range it covers, so reference_trim
// can cut the original bytes instead of re-encoding.
struct DecodedCharacter {
    char32_t code_point;
    std::size_t offset;
    std::size_t length;
};

// Decodes by the lead byte only and checks neither continuation bytes nor bounds, so its input
// must be well-formed. Its callers pass only encode output or decoder output.
std::vector<DecodedCharacter> decode_valid(std::string_view text) {
    std::vector<DecodedCharacter> characters;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto lead = static_cast<unsigned char>(text[offset]);
        // The lead byte alone gives the length: below 0x80 it is one byte, below 0xE0 two, below
        // 0xF0 three, and otherwise four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and
        // 0x07 for 4. For C3 A9, 0xC3 & 0x1F = 3, and then (3 << 6) | 0x29 = 0xE9.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t index = 1; index < length; ++index) {
            const auto continuation = static_cast<unsigned char>(text[offset + index]);
            code_point = (code_point << 6) | (continuation & 0x3F);
        }
        characters.push_back({code_point, offset, length});
        offset += length;
    }
    return characters;
}

// Finds the first and last characters not in the white space list and returns the bytes from the
// start of the first to the end of the last. White space between them stays.
std::string_view reference_trim(std::string_view text) {
    const auto characters = decode_valid(text);
    const auto kept = [](const DecodedCharacter& character) {
        return !reference_is_white_space(character.code_point);
    };
    const auto first = std::ranges::find_if(characters, kept);
    // When nothing is kept, the empty view sits at the end of text, so trim_white_space must
    // return a pointer there too for the data() check to pass.
    if (first == characters.end()) return text.substr(text.size());
    const auto last = std::ranges::find_if(characters.rbegin(), characters.rend(), kept);
    // last is a reverse iterator, but -> reaches the element itself, so its offset plus its length
    // is the byte just past the last kept character.
    return text.substr(first->offset, last->offset + last->length - first->offset);
}

// The trimmed text must be a view into the original, not a copy.
void expect_trims_like_reference(std::string_view text) {
    SCOPED_TRACE(to_notation(text));
    const std::string_view trimmed = trim_white_space(text);
    const std::string_view expected = reference_trim(text);
    EXPECT_EQ(to_notation(trimmed), to_notation(expected));
    // Equal pointers show that the result is a view into text starting at the first kept byte, not
    // a copy.
    EXPECT_EQ(trimmed.data(), expected.data());
}

TEST(TrimWhiteSpaceTest, RemovesEachWhiteSpaceCharacterAtBothEnds) {
    // On its own, each character trims to nothing. Around and between 'x' and 'y', only the outer
    // copies go, including two in a row at the end, while the copy between them stays.
    for (const char32_t space : white_space) {
        const std::string encoded = encode(space);
        SCOPED_TRACE(to_notation(encoded));
        EXPECT_EQ(trim_white_space(encoded), "");
        EXPECT_EQ(trim_white_space(encoded + "x" + encoded + "y" + encoded + encoded),
                  "x" + encoded + "y");
    }
}

TEST(TrimWhiteSpaceTest, KeepsOtherCharactersAtBothEnds) {
    // Each character is kept both on its own and at either end of a padded line, while the ASCII
    // blanks and the line ending around it are removed. The bytes between the two copies stay
    // because trimming touches only the ends.
    for (const char32_t other : not_white_space) {
        const std::string encoded = encode(other);
        SCOPED_TRACE(to_notation(encoded));
        EXPECT_EQ(trim_white_space(encoded), encoded);
        EXPECT_EQ(trim_white_space(" \t" + encoded + "\xE3\x80\x80" + encoded + "\r\n"),
                  encoded + "\xE3\x80\x80" + encoded);
    }
}

TEST(TrimWhiteSpaceTest, TypicalLines) {
    // The cases run from empty input and a lone line ending, through line endings after words, to
    // leading vertical tab and form feed and non-ASCII bytes at both ends of a word.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"\r\n", ""},
        {"hello\n", "hello"},
        {"hello world\r\n", "hello world"},
        {" \t\v\f x", "x"},
        {"\xC2\xA0\xE2\x80\xAF caf\xC3\xA9 \xE2\x80\xA9\r\n", "caf\xC3\xA9"},
    };
    for (const auto& [line, expected] : cases) {
        // The failure message shows the input in notation, because it may hold bytes that print
        // poorly.
        EXPECT_EQ(trim_white_space(line), expected) << to_notation(line);
    }
}

TEST(TrimWhiteSpaceTest, MatchesReferenceOnRandomText) {
    // The alphabet mixes the white space list and the near-miss list with a few plain and
    // non-ASCII letters, so random strings have both kinds at both ends.
    std::vector<char32_t> alphabet(std::begin(white_space), std::end(white_space));
    alphabet.insert(alphabet.end(), std::begin(not_white_space), std::end(not_white_space));
    alphabet.insert(alphabet.end(), {U'a', U'z', 0x00E9, 0x4E2D});
    // A fixed seed makes each run draw the same 3000 strings, so a failure repeats.
    std::mt19937 random(20240613);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // random() % 9 gives 0 to 8 characters, so an empty string is also tried.
        for (std::uint32_t length = random() % 9; length > 0; --length) {
            text += encode(alphabet[random() % alphabet.size()]);
        }
        // The text is built only from encode output, so it is valid input for decode_valid inside
        // reference_trim.
        expect_trims_like_reference(text);
    }
}

TEST(TrimWhiteSpaceTest, MatchesReferenceOnDecodedLines) {
    // The decoded table outputs are valid UTF-8, as the decoder test requires, and they contain
    // replacements and scattered white space. This makes them a second source of trim inputs that
    // decode_valid can read.
    for (const auto& test_case : python_decode_cases) {
        expect_trims_like_reference(decode(from_hex(test_case.input_hex)));
    }
}

}  // namespace
}  // namespace pellacor::client
