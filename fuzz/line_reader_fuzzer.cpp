// The line reader over a source that delivers a payload in planned chunks,
// the lines it knows to be valid UTF-8, and the printed text of each line,
// against a plain split at line feeds and a reference lossy UTF-8 decoder
// and trimmer. Then the whole echo of the
// same stream, batches included: the same output, in writes of whole lines
// that stay within PIPE_BUF unless they hold a single line, that are cut
// only where the next line would not have fitted or a receive comes, and
// that leave no complete line unwritten when the reader receives again.
//
// Input: a configuration byte (bit 0: the stream ends with a receive error
// rather than its end; bit 1: an 8192-byte buffer, else one of 1 + bits 2-7
// bytes), a byte whose low 5 bits are the length of the chunk plan, the plan
// (each byte one receive's size, 0 for as much as the buffer takes; the plan
// repeats), then the payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/reader.hpp"
#include "client/server_text.hpp"
#include "fuzz_check.hpp"
#include "utf8_lossy.hpp"

namespace {

using namespace pellacor::client;
using pellacor::fuzz::fail;
using pellacor::fuzz::InputReader;
using pellacor::fuzz::quoted;

class ChunkedSource final : public ByteSource {
public:
    // `before_receive` is told, at each receive, how many line feeds the
    // earlier receives delivered.
    ChunkedSource(std::string_view payload, std::string_view plan, bool ends_with_error,
                  std::function<void(std::size_t)> before_receive = {})
        : payload_(payload),
          plan_(plan),
          ends_with_error_(ends_with_error),
          before_receive_(std::move(before_receive)) {}

    std::ptrdiff_t receive(std::span<char> buffer) override {
        if (buffer.empty()) fail("asked to receive into an empty buffer");
        if (before_receive_) before_receive_(feeds_delivered_);
        if (delivered_ == payload_.size()) return ends_with_error_ ? -1 : 0;
        std::size_t chunk = plan_.empty() ? 0 : static_cast<unsigned char>(plan_[next_chunk_++ % plan_.size()]);
        if (chunk == 0 || chunk > buffer.size()) chunk = buffer.size();
        chunk = std::min(chunk, payload_.size() - delivered_);
        std::memcpy(buffer.data(), payload_.data() + delivered_, chunk);
        feeds_delivered_ += static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + chunk, '\n'));
        delivered_ += chunk;
        // Line feeds just past the delivered bytes, to be split at by a reader
        // that reads beyond what it was given.
        std::fill(buffer.begin() + chunk, buffer.begin() + std::min(buffer.size(), chunk + 64), '\n');
        return static_cast<std::ptrdiff_t>(chunk);
    }

private:
    std::string_view payload_;
    std::string_view plan_;
    bool ends_with_error_;
    std::function<void(std::size_t)> before_receive_;
    std::size_t delivered_ = 0;
    std::size_t feeds_delivered_ = 0;
    std::size_t next_chunk_ = 0;
};

// The lines of the payload, each with its line feed; a last line without one
// only when the stream ends cleanly.
std::vector<std::string> reference_lines(std::string_view payload, bool ends_with_error) {
    std::vector<std::string> lines;
    while (!payload.empty()) {
        const std::size_t feed = payload.find('\n');
        if (feed == std::string_view::npos) {
            if (!ends_with_error) lines.emplace_back(payload);
            break;
        }
        lines.emplace_back(payload.substr(0, feed + 1));
        payload.remove_prefix(feed + 1);
    }
    return lines;
}

// The length of the sequence a byte starts, from its high bits alone; 0 for a
// continuation byte or F8..FF.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

// Whether the first `count` bytes could begin a well-formed sequence of
// `length` bytes: the later bytes are continuation bytes, and some code point
// they can be completed to is in the range of that length and no surrogate.
bool begins_valid_sequence(const unsigned char* bytes, std::size_t count, std::size_t length) {
    constexpr char32_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    constexpr char32_t largest[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    char32_t low = bytes[0] & lead_bits[length];
    char32_t high = low;
    for (std::size_t i = 1; i < length; ++i) {
        if (i < count && (bytes[i] & 0xC0) != 0x80) return false;
        const char32_t bits = i < count ? (bytes[i] & 0x3F) : 0;
        low = low << 6 | bits;
        high = high << 6 | (i < count ? bits : 0x3F);
    }
    low = std::max(low, smallest[length]);
    high = std::min(high, largest[length]);
    return low <= high && !(low >= 0xD800 && high <= 0xDFFF);
}

// Decodes as Python's bytes.decode("utf-8", "replace"): each maximal prefix of
// a well-formed sequence that cannot be completed, or a lone byte that begins
// none, becomes one U+FFFD.
std::u32string reference_decode(std::string_view text, bool& valid) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::u32string decoded;
    valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(bytes[i]);
        std::size_t count = 0;
        while (length > 0 && count < length && i + count < text.size() &&
               begins_valid_sequence(bytes + i, count + 1, length)) {
            ++count;
        }
        if (length > 0 && count == length) {
            char32_t code_point = bytes[i] & (0xFF >> (length == 1 ? 1 : length + 1));
            for (std::size_t k = 1; k < length; ++k) code_point = code_point << 6 | (bytes[i + k] & 0x3F);
            decoded += code_point;
            i += length;
        } else {
            valid = false;
            decoded += U'\uFFFD';
            i += std::max<std::size_t>(count, 1);
        }
    }
    return decoded;
}

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    constexpr char32_t singles[] = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) || std::ranges::count(singles, c) > 0;
}

std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

// Checks the text functions on one line, and the reader's word that it is
// valid UTF-8; returns the text the reader prints.
std::string check_text(const Line& line_read, ByteBuffer& scratch) {
    const std::string_view line = line_read.bytes;
    bool valid = false;
    const std::u32string decoded = reference_decode(line, valid);
    if (is_valid_utf8(line) != valid) {
        fail("is_valid_utf8 " + quoted(line) + " is " + (valid ? "false" : "true"));
    }
    if (line_read.known_valid_utf8 && !valid) fail("the reader knows " + quoted(line) + " to be valid UTF-8");
    const std::string before = "earlier text ";
    std::string lossy = before;
    append_utf8_lossy(line, lossy);
    const std::string expected_lossy = before + encode(decoded);
    if (lossy != expected_lossy) {
        fail("append_utf8_lossy " + quoted(line) + " gave " + quoted(lossy) + ", expected " + quoted(expected_lossy));
    }
    const std::string expected = encode(trimmed(decoded));
    for (const bool known_valid : {false, valid}) {
        const std::optional<std::string_view> printed = printable_text(line, scratch, known_valid);
        if (!printed) fail("printable_text " + quoted(line) + " found no memory");
        if (*printed != expected) {
            fail("printable_text " + quoted(line) + (known_valid ? " known valid" : "") + " is " + quoted(*printed) +
                 ", expected " + quoted(expected));
        }
    }
    return expected;
}

// The writes of echo_lines, checked as they come against the output the
// reference lines make.
class BatchChecker final : public LineSink {
public:
    explicit BatchChecker(std::string expected) : expected_(std::move(expected)) {}

    bool write(std::span<const std::string_view> pieces) override {
        std::string bytes;
        for (std::string_view piece : pieces) bytes += piece;
        if (bytes.empty() || bytes.back() != '\n') fail("a write that does not end a line: " + quoted(bytes));
        if (expected_.compare(written_, bytes.size(), bytes) != 0) {
            fail("write " + quoted(bytes) + " at output byte " + std::to_string(written_) + ", expected " +
                 quoted(std::string_view(expected_).substr(written_, bytes.size())));
        }
        const std::size_t lines = static_cast<std::size_t>(std::ranges::count(bytes, '\n'));
        if (bytes.size() > kMaxBatchSize && lines > 1) {
            fail("a batch of " + std::to_string(bytes.size()) + " bytes holds " + std::to_string(lines) + " lines");
        }
        const std::size_t first_line = bytes.find('\n') + 1;
        if (!received_since_last_write_ && last_write_size_ + first_line <= kMaxBatchSize) {
            fail("a batch of " + std::to_string(last_write_size_) + " bytes was cut before a line of " +
                 std::to_string(first_line) + " that fitted, with no receive between them");
        }
        written_ += bytes.size();
        lines_written_ += lines;
        last_write_size_ = bytes.size();
        received_since_last_write_ = false;
        return true;
    }

    void before_receive(std::size_t feeds_delivered) {
        if (lines_written_ < feeds_delivered) {
            fail("receiving again with " + std::to_string(feeds_delivered - lines_written_) +
                 " complete lines not written");
        }
        received_since_last_write_ = true;
    }

    void finish() const {
        if (written_ != expected_.size()) {
            fail("the echo ended after " + std::to_string(written_) + " of " + std::to_string(expected_.size()) +
                 " output bytes");
        }
    }

private:
    std::string expected_;
    std::size_t written_ = 0;
    std::size_t lines_written_ = 0;
    std::size_t last_write_size_ = 0;
    bool received_since_last_write_ = true;
};

void check_echo(std::string_view payload, std::string_view plan, bool ends_with_error, std::size_t buffer_size,
                const std::vector<std::string>& printed_texts) {
    std::string expected;
    for (const std::string& text : printed_texts) expected += "Received: " + text + "\n";
    BatchChecker checker(expected + "Connection closed.\n");
    ChunkedSource source(payload, plan, ends_with_error, [&](std::size_t feeds) { checker.before_receive(feeds); });
    std::vector<char> buffer(buffer_size, '\n');
    const EchoEnd end = echo_lines(source, buffer, checker);
    if (const auto* failed = std::get_if<WriteFailed>(&end)) fail("echo_lines failed: " + failed->error.text());
    if (std::holds_alternative<LineDropped>(end)) fail("echo_lines dropped a line for want of memory");
    checker.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t config = input.byte();
    const bool ends_with_error = (config & 1) != 0;
    const std::size_t buffer_size = (config & 2) != 0 ? kReceiveBufferSize : 1 + (config >> 2);
    const std::string_view plan = input.bytes(input.byte() % 32);
    const std::string_view payload = input.rest();

    const std::vector<std::string> expected = reference_lines(payload, ends_with_error);
    std::vector<char> buffer(buffer_size, '\n');
    ChunkedSource source(payload, plan, ends_with_error);
    LineReader reader(source, buffer);
    ByteBuffer scratch;  // shared by all lines, as the reader thread does
    std::vector<std::string> printed_texts;
    std::size_t count = 0;
    while (const auto line = reader.next_line()) {
        if (count == expected.size()) fail("a line past the payload's: " + quoted(line->bytes));
        if (line->bytes != expected[count]) {
            fail("line " + std::to_string(count) + " is " + quoted(line->bytes) + ", expected " +
                 quoted(expected[count]));
        }
        printed_texts.push_back(check_text(*line, scratch));
        ++count;
    }
    if (count != expected.size()) {
        fail("the reader stopped after " + std::to_string(count) + " of " + std::to_string(expected.size()) +
             " lines");
    }
    check_echo(payload, plan, ends_with_error, buffer_size, printed_texts);
    return 0;
}
