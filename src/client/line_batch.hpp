// Output lines gathered into few writes. A write of at most PIPE_BUF bytes to
// a pipe goes in at once, never split by what other processes write to the
// same pipe; a batch of whole lines that stays within that size therefore
// keeps every one of its lines as whole as a write of its own would.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

namespace pellacor::client {

// The most bytes of whole lines that one write of a batch holds: the bytes
// of the write, line feeds included. A single line longer than this is
// written alone.
inline constexpr std::size_t kMaxBatchSize = PIPE_BUF;

// Where batches go.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes the pieces, which together are whole lines, with one write.
    // False when it failed (errno tells why).
    virtual bool write(std::span<const std::string_view> pieces) = 0;
};

// Collects whole lines until flush(), or until the next line would take the
// batch past kMaxBatchSize, and hands each batch to the sink as one write.
class LineBatch {
public:
    explicit LineBatch(LineSink& sink) : sink_(sink) {}

    // Adds one line, given in pieces whose last ends with its line feed.
    // False when a write failed (errno tells why).
    bool add(std::initializer_list<std::string_view> line) {
        std::size_t length = 0;
        for (std::string_view piece : line) length += piece.size();
        if (length > kMaxBatchSize - size_) return add_beyond_room(line, length);
        append(line);
        return true;
    }

    // Adds the line `prefix`, `text` and a line feed, each copied in whole.
    // False when a write failed (errno tells why).
    bool add(std::string_view prefix, std::string_view text) {
        const std::size_t length = prefix.size() + text.size() + 1;
        if (size_ + length > kMaxBatchSize) return add_beyond_room({prefix, text, "\n"}, length);
        char* end = bytes_ + size_;
        std::memcpy(end, prefix.data(), prefix.size());
        end += prefix.size();
        if (!text.empty()) std::memcpy(end, text.data(), text.size());
        end[text.size()] = '\n';
        size_ += length;
        return true;
    }

    // Writes what the batch holds, if anything. False when the write failed.
    bool flush();

private:
    bool add_beyond_room(std::initializer_list<std::string_view> line, std::size_t length);
    void append(std::initializer_list<std::string_view> line) {
        for (std::string_view piece : line) {
            std::ranges::copy(piece, bytes_ + size_);
            size_ += piece.size();
        }
    }

    LineSink& sink_;
    std::size_t size_ = 0;
    char bytes_[kMaxBatchSize];
};

}  // namespace pellacor::client
