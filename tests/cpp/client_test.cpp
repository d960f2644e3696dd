// The native client end to end over loopback TCP: connecting, the reader
// threads printing, and the sender framing and counting lines. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/client.hpp"
#include "client/line_batch.hpp"
#include "client/output.hpp"
#include "captured_output.hpp"
#include "descriptors.hpp"
#include "whole_writes.hpp"

namespace pellacor::client {
namespace {

Settings loopback(std::uint16_t port) {
    return {*parse_ip_address("127.0.0.1"), port, 1235, "user1", "pwd"};
}

std::string receive_exactly(const UniqueFd& fd, std::size_t size) {
    std::string data(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd.get(), data.data() + got, size - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

// Standard output sent to a file until finish().
class CapturedStdout {
public:
    // Waits until `closes` reader threads have said "Connection closed.",
    // then restores standard output and returns what was written.
    std::string finish(std::size_t closes) {
        for (int i = 0; i < 2000 && count_closes() < closes; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        output_.restore();
        return output_.written();
    }

private:
    std::size_t count_closes() const {
        std::string output = output_.written();
        std::size_t closes = 0;
        for (auto at = output.find("Connection closed.\n"); at != std::string::npos;
             at = output.find("Connection closed.\n", at + 1)) {
            ++closes;
        }
        return closes;
    }

    CapturedOutput output_{STDOUT_FILENO};
};

TEST(Client, SendsFramedLinesAndCountsOnlyWholeOnes) {
    Listener listener;
    Client client(loopback(listener.port()));
    EXPECT_TRUE(std::holds_alternative<NotConnected>(std::get<SenderError>(send_message(client, "Quit"))));
    EXPECT_EQ(client.command_tag(), 0u);

    CapturedStdout output;
    bool connected = !client.connect();
    UniqueFd server = listener.accept();
    auto first = send_message(client, "GetVersion");
    auto second = send_message(client, "");
    std::string received = receive_exactly(server, 38);
    bool disconnected = client.disconnect();
    bool disconnected_again = client.disconnect();
    server.reset();
    std::string printed = output.finish(1);

    ASSERT_TRUE(connected);
    EXPECT_EQ(std::get<std::uint64_t>(first), 0u);
    EXPECT_EQ(std::get<std::uint64_t>(second), 1u);
    EXPECT_EQ(client.command_tag(), 2u);
    EXPECT_EQ(received, "GetVersion COMMANDTAG=0\n COMMANDTAG=1\n");
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(disconnected_again);
    EXPECT_EQ(printed, "Connection closed.\n");
}

TEST(Client, ReportsTheSystemsErrorWhenNothingListens) {
    std::uint16_t port;
    {
        Listener listener;  // a port that was just free, and is closed again
        port = listener.port();
    }
    Client client(loopback(port));
    auto failure = client.connect();
    ASSERT_TRUE(failure);
    auto* refused = std::get_if<ConnectFailed>(&*failure);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error.text(), "Connection refused (os error 111)");
}

// Server line `n` of reader `reader`: mostly short, so that the reader
// gathers many into one write, and now and then longer than a write can hold.
std::string pushed_text(std::size_t reader, std::size_t n) {
    const std::size_t filler = n % 50 == 49 ? 2 * kMaxBatchSize : n % 13 * 9 + 1;
    return "reader " + std::to_string(reader) + " line " + std::to_string(n) + " " + std::string(filler, 'x');
}

TEST(Client, ReadersAndDetailsNeverMixWithinALine) {
    constexpr std::size_t kClients = 4;
    constexpr std::size_t kLines = 1000;
    constexpr std::size_t kLinesPerSend = 25;
    Listener listener;
    std::vector<Client> clients;
    for (std::size_t i = 0; i < kClients; ++i) clients.emplace_back(loopback(listener.port()));

    CapturedStdout output;
    std::vector<UniqueFd> servers;
    std::size_t connected = 0;
    for (Client& client : clients) {
        connected += !client.connect();
        servers.push_back(listener.accept());
    }
    std::vector<std::thread> pushers;
    for (std::size_t i = 0; i < kClients; ++i) {
        pushers.emplace_back([&, i] {
            std::string lines;
            for (std::size_t n = 0; n < kLines; ++n) {
                lines += pushed_text(i, n) + " \r\n";
                if (n % kLinesPerSend == kLinesPerSend - 1) {
                    ASSERT_TRUE(std::holds_alternative<std::monostate>(send_all(servers[i].get(), lines)));
                    lines.clear();
                }
            }
        });
    }
    std::size_t written = 0;
    std::size_t sent = 0;
    for (std::size_t n = 0; n < kLines; ++n) {
        written += write_line({clients[0].details(), "\n"});
        sent += std::holds_alternative<std::uint64_t>(send_message(clients[n % kClients], "Quit"));
    }
    for (std::thread& pusher : pushers) pusher.join();
    // A socket closed with unread data, or reached by data after its close,
    // resets the connection, and what it had not yet sent of the reader's
    // lines is lost: take every byte the clients sent first, then end the
    // streams. A client's last small writes may still wait in its socket
    // for an acknowledgement (Nagle), so they are waited for, not polled.
    for (std::size_t i = 0; i < kClients; ++i) {
        std::size_t sent_bytes = 0;
        for (std::uint64_t tag = 0; tag < clients[i].command_tag(); ++tag) {
            sent_bytes += ("Quit COMMANDTAG=" + std::to_string(tag) + "\n").size();
        }
        EXPECT_EQ(receive_exactly(servers[i], sent_bytes).size(), sent_bytes);
    }
    servers.clear();
    std::string text = output.finish(kClients);

    ASSERT_EQ(connected, kClients);
    EXPECT_EQ(written, kLines);
    EXPECT_EQ(sent, kLines);
    // Every line whole, and each reader's lines in the order sent.
    std::vector<std::size_t> next(kClients, 0);
    std::size_t details = 0;
    std::size_t closes = 0;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line == clients[0].details()) {
            ++details;
        } else if (line == "Connection closed.") {
            ++closes;
        } else {
            std::size_t reader = kClients;
            std::sscanf(line.c_str(), "Received: reader %zu", &reader);
            ASSERT_LT(reader, kClients) << line.substr(0, 100);
            ASSERT_EQ(line, "Received: " + pushed_text(reader, next[reader]++)) << line.substr(0, 100);
        }
    }
    EXPECT_EQ(next, std::vector<std::size_t>(kClients, kLines));
    EXPECT_EQ(details, kLines);
    EXPECT_EQ(closes, kClients);
}

}  // namespace
}  // namespace pellacor::client
