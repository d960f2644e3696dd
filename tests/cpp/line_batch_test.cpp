/*
 * Tests LineBatch against sinks that record or fail each write. RecordingSink keeps every write as
 * its joined bytes and piece count, batches_of adds texts behind the "Received: " prefix and
 * flushes once, and joined builds the lines one batch should hold. The cases check holding until
 * flush, the kMaxBatchSize cap on a batch, lines too long for any batch, and failures with their
 * errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "client/line_batch.hpp"
#include "failing_sink.hpp"

namespace pellacor::client {
namespace {

// One sink call: the piece count tells a gathered batch (1) from a long line written from its own
// pieces (3 in these tests).
struct Write {
    std::string bytes;
    std::size_t pieces;
    bool operator==(const Write&) const = default;
};

// Prints sizes rather than bytes, so a failing check on a 1 MiB line stays readable.
std::ostream& operator<<(std::ostream& out, const Write& write) {
    return out << write.bytes.size() << " bytes in " << write.pieces << " pieces";
}

class RecordingSink final : public LineSink {
public:
    // Always returns true, so the batch never sees a failure from this sink.
    bool write(std::span<const std::string_view> pieces) override {
        Write& write = writes.emplace_back(Write{"", pieces.size()});
        for (std::string_view piece : pieces) write.bytes += piece;
        return true;
    }
    std::vector<Write> writes;
};

// An output line "Received: <text>\n" of exactly `bytes` bytes.
std::string received_text(std::size_t bytes, char fill) { return std::string(bytes - 11, fill); }

std::string output_line(std::string_view text) { return "Received: " + std::string(text) + "\n"; }

// The one flush at the end sends whatever the adds left held, so the last batch is recorded too.
std::vector<Write> batches_of(const std::vector<std::string>& texts) {
    RecordingSink sink;
    LineBatch batch(sink);
    for (const std::string& text : texts) EXPECT_TRUE(batch.add("Received: ", text));
    EXPECT_TRUE(batch.flush());
    return sink.writes;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string lines;
    for (const std::string& text : texts) lines += output_line(text);
    return lines;
}

TEST(LineBatch, HoldsLinesUntilFlushedAndWritesNothingWhenEmpty) {
    RecordingSink sink;
    LineBatch batch(sink);
    EXPECT_TRUE(batch.flush());
    EXPECT_TRUE(batch.add({"Received: ", "a", "\n"}));
    EXPECT_TRUE(batch.add({"Connection closed.\n"}));
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_TRUE(batch.flush());
    EXPECT_TRUE(batch.flush());
    EXPECT_EQ(sink.writes, (std::vector<Write>{{"Received: a\nConnection closed.\n", 1}}));
}

// The cap counts the bytes of the write: whole output lines, prefix and line
// feed included.
TEST(LineBatch, FillsABatchUpToExactlyPipeBuf) {
    // 64 lines of 64 bytes give 4096, which fills exactly one batch.
    static_assert(kMaxBatchSize == 4096);
    const std::vector<std::string> full(64, received_text(64, 'x'));
    EXPECT_EQ(batches_of(full), (std::vector<Write>{{joined(full), 1}}));

    std::vector<std::string> one_more = full;
    // The last line becomes 65 bytes, 4097 in all, so it starts a second batch.
    one_more.back() += 'y';
    const std::vector<std::string> first(one_more.begin(), one_more.end() - 1);
    EXPECT_EQ(batches_of(one_more),
              (std::vector<Write>{{joined(first), 1}, {output_line(one_more.back()), 1}}));
}

TEST(LineBatch, WritesALineLongerThanPipeBufAloneFromItsPieces) {
    const std::string exactly = received_text(kMaxBatchSize, 'p');
    const std::string longer = received_text(kMaxBatchSize + 1, 'q');
    const std::string huge = received_text(1 << 20, 'h');
    EXPECT_EQ(batches_of({"a", exactly, "b", "c"}),
              (std::vector<Write>{{output_line("a"), 1}, {output_line(exactly), 1}, {joined({"b", "c"}), 1}}));
    EXPECT_EQ(batches_of({"a", "b", longer, "c"}),
              (std::vector<Write>{{joined({"a", "b"}), 1}, {output_line(longer), 3}, {output_line("c"), 1}}));
    EXPECT_EQ(batches_of({huge, longer, "c"}),
              (std::vector<Write>{{output_line(huge), 3}, {output_line(longer), 3}, {output_line("c"), 1}}));
}

TEST(LineBatch, ReportsAFailedWriteWithItsError) {
    FailingSink sink;
    LineBatch batch(sink);
    // The full batch is only held; the next add must write it first, so that add fails.
    EXPECT_TRUE(batch.add("Received: ", received_text(kMaxBatchSize, 'x')));
    // Cleared so the check sees only the sink's EPIPE.
    errno = 0;
    EXPECT_FALSE(batch.add("Received: ", "next"));
    EXPECT_EQ(errno, EPIPE);
    errno = 0;
    EXPECT_FALSE(batch.add("Received: ", received_text(kMaxBatchSize + 1, 'x')));
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace pellacor::client
