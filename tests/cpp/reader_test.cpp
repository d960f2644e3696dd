#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "client/reader.hpp"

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
    while (auto line = reader.next_line()) lines.emplace_back(*line);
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

// Runs the reader with standard output sent to a file; returns what it wrote.
std::string reader_output(std::string_view server_bytes) {
    SocketPair pair;
    std::thread server([&] {
        pair.send(server_bytes);
        pair.peer.reset();
    });
    char path[] = "/tmp/reader_test_XXXXXX";
    UniqueFd file(::mkstemp(path));
    ::unlink(path);
    UniqueFd saved_stdout(::dup(STDOUT_FILENO));
    ::dup2(file.get(), STDOUT_FILENO);
    std::vector<char> buffer(kReceiveBufferSize);
    run_reader(std::move(pair.reader), buffer);
    ::dup2(saved_stdout.get(), STDOUT_FILENO);
    server.join();
    std::string output(static_cast<std::size_t>(::lseek(file.get(), 0, SEEK_END)), '\0');
    ::pread(file.get(), output.data(), output.size(), 0);
    return output;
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

}  // namespace
}  // namespace pellacor::client
