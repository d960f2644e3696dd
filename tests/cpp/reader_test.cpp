#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "client/reader.hpp"
#include "allocation_limit.hpp"
#include "captured_output.hpp"
#include "failing_sink.hpp"

namespace pellacor::client {
namespace {

// A connected pair: the test writes on `peer`, the reader reads `reader`.
struct SocketPair {
    UniqueFd peer;
    UniqueFd reader;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = UniqueFd(fds[0]);
        reader = UniqueFd(fds[1]);
    }
    void send(std::string_view bytes) const { ASSERT_EQ(::send(peer.get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
};

std::vector<std::string> read_all(SocketPair& pair, std::size_t buffer_size) {
    std::vector<char> buffer(buffer_size);
    SocketSource source(pair.reader.get());
    LineReader reader(source, buffer);
    std::vector<std::string> lines;
    while (auto line = reader.next_line()) lines.emplace_back(line->bytes);
    return lines;
}

TEST(LineReader, SplitsAcrossRefillsAndKeepsALastLineWithoutFeed) {
    std::string long_line(100, 'x');
    for (std::size_t buffer_size : {1, 3, 8192}) {
        SocketPair pair;
        pair.send("a\n\nbc\r\n" + long_line + "\nend");
        pair.peer.reset();
        EXPECT_EQ(read_all(pair, buffer_size),
                  (std::vector<std::string>{"a\n", "\n", "bc\r\n", long_line + "\n", "end"}))
            << "buffer of " << buffer_size;
    }
}

TEST(LineReader, EndsAtOnceOnAnEmptyStream) {
    SocketPair pair;
    pair.peer.reset();
    EXPECT_TRUE(read_all(pair, 16).empty());
}

// What the reader did, in order: "receive" for each receive, and the bytes of
// each write.
using Events = std::vector<std::string>;

// Delivers one chunk per receive, then the end of the stream.
class ScriptedSource final : public ByteSource {
public:
    ScriptedSource(std::vector<std::string> chunks, Events& events) : chunks_(std::move(chunks)), events_(events) {}
    std::ptrdiff_t receive(std::span<char> buffer) override {
        events_.push_back("receive");
        if (next_ == chunks_.size()) return 0;
        const std::string& chunk = chunks_[next_++];
        EXPECT_LE(chunk.size(), buffer.size());
        chunk.copy(buffer.data(), buffer.size());
        return static_cast<std::ptrdiff_t>(std::min(chunk.size(), buffer.size()));
    }

private:
    std::vector<std::string> chunks_;
    std::size_t next_ = 0;
    Events& events_;
};

class RecordingSink final : public LineSink {
public:
    explicit RecordingSink(Events& events) : events_(events) {}
    bool write(std::span<const std::string_view> pieces) override {
        std::size_t size = 0;
        for (std::string_view piece : pieces) size += piece.size();
        std::string& bytes = events_.emplace_back();
        bytes.reserve(size);  // no more than the write: some tests limit memory
        for (std::string_view piece : pieces) bytes += piece;
        return true;
    }

private:
    Events& events_;
};

std::optional<std::string_view> bytes_of(const std::optional<Line>& line) {
    if (!line) return std::nullopt;
    return line->bytes;
}

TEST(LineReader, GivesBufferedLinesWithoutReceiving) {
    Events events;
    ScriptedSource source({"a\nb\nc", "d\n"}, events);
    std::vector<char> buffer(16);
    LineReader reader(source, buffer);
    EXPECT_EQ(bytes_of(reader.next_buffered_line()), std::nullopt);
    EXPECT_EQ(bytes_of(reader.next_line()), "a\n");
    EXPECT_EQ(bytes_of(reader.next_buffered_line()), "b\n");
    EXPECT_EQ(bytes_of(reader.next_buffered_line()), std::nullopt);  // "c" waits for the rest of its line
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(bytes_of(reader.next_line()), "cd\n");
    EXPECT_EQ(bytes_of(reader.next_buffered_line()), std::nullopt);
    EXPECT_EQ(bytes_of(reader.next_line()), std::nullopt);
    EXPECT_EQ(events.size(), 3u);
}

// Each line with "+" when the reader knows it to be valid UTF-8, "?" when it
// leaves the check to the caller.
std::vector<std::string> validity_of_lines(std::vector<std::string> chunks) {
    Events events;
    ScriptedSource source(std::move(chunks), events);
    std::vector<char> buffer(32);
    LineReader reader(source, buffer);
    std::vector<std::string> lines;
    while (auto line = reader.next_line()) {
        for (; line; line = reader.next_buffered_line()) {
            lines.push_back((line->known_valid_utf8 ? "+" : "?") + std::string(line->bytes));
        }
    }
    return lines;
}

// The whole lines of a receive are checked together; where one is not valid,
// the check goes on after it. A line gathered across receives, or ending the
// stream without a line feed, is left to the caller.
TEST(LineReader, KnowsTheLinesOfAValidRunOfAReceiveValid) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(validity_of_lines({"a\n\xC3\xA9\nb\r\n"}), (Lines{"+a\n", "+\xC3\xA9\n", "+b\r\n"}));
    EXPECT_EQ(validity_of_lines({"a\nb\xFF\nc\n\xE2\x82\n\xC3\xA9\nd\n"}),
              (Lines{"+a\n", "?b\xFF\n", "+c\n", "?\xE2\x82\n", "+\xC3\xA9\n", "+d\n"}));
    EXPECT_EQ(validity_of_lines({"\xFF\na\n"}), (Lines{"?\xFF\n", "+a\n"}));
    // A character cut by the end of a receive: it ends no whole line there.
    EXPECT_EQ(validity_of_lines({"a\nb\xC3", "\xA9\nc\n", "\x80\nd"}),
              (Lines{"+a\n", "?b\xC3\xA9\n", "+c\n", "?\x80\n", "?d"}));
}

Events echo(std::vector<std::string> chunks) {
    Events events;
    ScriptedSource source(std::move(chunks), events);
    RecordingSink sink(events);
    std::vector<char> buffer(kReceiveBufferSize);
    EXPECT_TRUE(std::holds_alternative<StreamEnded>(echo_lines(source, buffer, sink)));
    return events;
}

// Whatever was gathered is written before the reader waits for more.
TEST(EchoLines, WritesTheLinesOfEachReceiveTogetherBeforeTheNextReceive) {
    EXPECT_EQ(echo({"one\ntw", "o\r\n three \nfo", "ur"}),
              (Events{"receive", "Received: one\n", "receive", "Received: two\nReceived: three\n", "receive",
                      "receive", "Received: four\n", "receive", "Connection closed.\n"}));
    EXPECT_EQ(echo({}), (Events{"receive", "Connection closed.\n"}));
}

// The batch holds output bytes: what the server's lines become once trimmed.
TEST(EchoLines, CountsTheOutputBytesAgainstPipeBuf) {
    const std::string text(kMaxBatchSize / 64 - 11, 't');  // printed in 64 bytes
    std::string full;
    for (int i = 0; i < 64; ++i) full += "  " + text + " \r\n";
    const std::string printed = [&] {
        std::string lines;
        for (int i = 0; i < 64; ++i) lines += "Received: " + text + "\n";
        return lines;
    }();
    ASSERT_EQ(printed.size(), kMaxBatchSize);
    EXPECT_EQ(echo({full}), (Events{"receive", printed, "receive", "Connection closed.\n"}));
    EXPECT_EQ(echo({full + "u\n"}), (Events{"receive", printed, "Received: u\n", "receive", "Connection closed.\n"}));
}

TEST(EchoLines, WritesLinesOfPipeBufAndBeyondAloneAmongSmallOnes) {
    const std::string exactly(kMaxBatchSize - 11, 'e');  // "Received: " + text + "\n": PIPE_BUF bytes
    const std::string longer(kMaxBatchSize - 10, 'l');
    const std::string huge(3 * kReceiveBufferSize + 5, 'h');
    const std::string small = "a\nb\n";
    const std::string small_printed = "Received: a\nReceived: b\n";
    EXPECT_EQ(echo({small + exactly + "\n" + small + longer + "\n" + small}),
              (Events{"receive", small_printed, "Received: " + exactly + "\n", small_printed,
                      "Received: " + longer + "\n", small_printed, "receive", "Connection closed.\n"}));
    // A huge line spans receives: the small lines before it go out before
    // the first receive of its rest, those after it with it.
    const std::string stream = small + huge + "\n" + small;
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < stream.size(); at += kReceiveBufferSize) {
        chunks.push_back(stream.substr(at, kReceiveBufferSize));
    }
    Events expected{"receive", small_printed};
    for (std::size_t i = 1; i < chunks.size(); ++i) expected.push_back("receive");
    expected.insert(expected.end(), {"Received: " + huge + "\n", small_printed, "receive", "Connection closed.\n"});
    EXPECT_EQ(echo(chunks), expected);
}

TEST(EchoLines, StopsAtTheFirstFailedWriteWithItsError) {
    FailingSink sink;
    Events events;
    ScriptedSource source({"a\nb\n", "c\n"}, events);
    std::vector<char> buffer(kReceiveBufferSize);
    const EchoEnd end = echo_lines(source, buffer, sink);
    ASSERT_TRUE(std::holds_alternative<WriteFailed>(end));
    EXPECT_EQ(std::get<WriteFailed>(end).error.code, EPIPE);
    EXPECT_EQ(events, Events{"receive"});
}

// Runs the reader with standard output sent to a file; returns what it wrote.
std::string reader_output(std::string_view server_bytes) {
    SocketPair pair;
    std::thread server([&] {
        pair.send(server_bytes);
        pair.peer.reset();
    });
    CapturedOutput output(STDOUT_FILENO);
    std::vector<char> buffer(kReceiveBufferSize);
    run_reader(std::move(pair.reader), buffer);
    server.join();
    output.restore();
    return output.written();
}

TEST(Reader, PrintsTrimmedLinesThenTheClose) {
    EXPECT_EQ(reader_output(" \tOne two \r\n\n\xc2\xa0x\xe3\x80\x80\nlast"),
              "Received: One two\nReceived: \nReceived: x\nReceived: last\nConnection closed.\n");
}

TEST(Reader, ReplacesInvalidUtf8AndReadsOn) {
    EXPECT_EQ(reader_output("bad \xff\xe2\x82 end\nnext\n"),
              "Received: bad \xef\xbf\xbd\xef\xbf\xbd end\nReceived: next\nConnection closed.\n");
}

TEST(Reader, PrintsALineLongerThanTheBufferWhole) {
    std::string line(3 * kReceiveBufferSize + 5, 'y');
    EXPECT_EQ(reader_output(line + "\n"), "Received: " + line + "\nConnection closed.\n");
}

// ---- Memory running out for a line ----

using testing::AllocationLimit;

// Delivers `first`, then bytes without a line feed, far more than any limit
// below lets a line hold, then ends the stream.
class EndlessLineSource final : public ByteSource {
public:
    explicit EndlessLineSource(std::string first) : first_(std::move(first)) {}
    std::ptrdiff_t receive(std::span<char> buffer) override {
        if ((left_ -= std::min(left_, buffer.size())) == 0) return 0;
        std::ranges::fill(buffer, 'y');
        std::ranges::copy(first_.substr(0, buffer.size()), buffer.begin());
        first_.erase(0, buffer.size());
        return static_cast<std::ptrdiff_t>(buffer.size());
    }

private:
    std::string first_;
    std::size_t left_ = std::size_t{64} << 20;
};

// The line goes with its memory; the whole lines before it, even those still
// gathered in the batch, are written, then the close, and the echo ends.
TEST(EchoLines, DropsALineThatMemoryCannotHoldAfterWritingTheLinesBeforeIt) {
    if (!AllocationLimit::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    Events events;
    RecordingSink sink(events);
    std::vector<char> buffer(kReceiveBufferSize);
    EndlessLineSource endless("a\nb\n");
    {
        AllocationLimit limit(1 << 20);
        EXPECT_TRUE(std::holds_alternative<LineDropped>(echo_lines(endless, buffer, sink)));
        EXPECT_GT(limit.refused(), 0u);
    }
    EXPECT_EQ(events, (Events{"Received: a\nReceived: b\n", "Connection closed.\n"}));

    // The printable text of a line outgrows memory: each invalid byte of this
    // one becomes three. The lines before it in the buffer are in the batch.
    events.clear();
    ScriptedSource invalid({"a\nb\n" + std::string(6000, '\xff') + "\nc\n"}, events);
    {
        AllocationLimit limit(16 << 10);
        EXPECT_TRUE(std::holds_alternative<LineDropped>(echo_lines(invalid, buffer, sink)));
        EXPECT_GT(limit.refused(), 0u);
    }
    EXPECT_EQ(events, (Events{"receive", "Received: a\nReceived: b\nConnection closed.\n"}));
}

// A line grows by doubling its memory; where twice the memory cannot be had,
// what the line needs still can.
TEST(EchoLines, EchoesALineThatMemoryHoldsThoughNotTwice) {
    if (!AllocationLimit::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    const std::string line(600 << 10, 'm');
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < line.size(); at += kReceiveBufferSize) {
        chunks.push_back(line.substr(at, kReceiveBufferSize));
    }
    chunks.push_back("\n");
    Events events;
    events.reserve(chunks.size() + 3);
    ScriptedSource source(std::move(chunks), events);
    RecordingSink sink(events);
    std::vector<char> buffer(kReceiveBufferSize);
    {
        AllocationLimit limit(700 << 10);
        EXPECT_TRUE(std::holds_alternative<StreamEnded>(echo_lines(source, buffer, sink)));
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "Received: " + line + "\n");
    EXPECT_EQ(events.back(), "Connection closed.\n");
}

// Once memory is gone, nothing more of it is needed: not for the close, not
// for the report on standard error. The reader lets its descriptor go.
TEST(Reader, EndsOnALineThatMemoryCannotHoldWithAReportThatNeedsNone) {
    if (!AllocationLimit::available()) GTEST_SKIP() << "the sanitizer's runtime owns malloc";
    SocketPair pair;
    std::thread server([&] {
        pair.send("first\n");
        const std::string endless(kReceiveBufferSize, 'y');
        while (::send(pair.peer.get(), endless.data(), endless.size(), MSG_NOSIGNAL) > 0) {
        }
    });  // until the reader's descriptor is closed
    CapturedOutput error(STDERR_FILENO);
    CapturedOutput output(STDOUT_FILENO);
    std::vector<char> buffer(kReceiveBufferSize);
    std::size_t refused;
    {
        AllocationLimit limit(1 << 20, /*then_none=*/true);
        run_reader(std::move(pair.reader), buffer);
        refused = limit.refused();
    }
    server.join();
    output.restore();
    error.restore();
    const std::string printed = output.written();
    const std::string report = error.written();
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(printed, "Received: first\nConnection closed.\n");
    EXPECT_TRUE(report.starts_with("thread 'main' panicked at src/client/reader.cpp:")) << report;
    EXPECT_NE(report.find(":\nout of memory for a server line: it was dropped and the connection closed\n"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace pellacor::client
