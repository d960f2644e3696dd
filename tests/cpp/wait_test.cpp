// The waits of the client for the system, with a host that the test stops:
// a send that the socket cannot take at once, a connect to a server whose
// backlog is full, standard output full and its lock held by another
// writer. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/connection.hpp"
#include "client/output.hpp"
#include "client/wait.hpp"
#include "descriptors.hpp"
#include "whole_writes.hpp"

namespace pellacor::client {
namespace {

// A host that counts what it is asked and stops the wait once told to.
class TestHost final : public WaitHost {
public:
    void before_waiting() override { ++waits_; }
    void after_waiting() override { ++ends_; }
    bool stop_waiting() override {
        ++asked_;
        return stop_.load();
    }

    void stop() { stop_ = true; }
    int waits() const { return waits_; }
    int ends() const { return ends_; }
    int asked() const { return asked_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> waits_{0};
    std::atomic<int> ends_{0};
    std::atomic<int> asked_{0};
};

// A thread that stops the host's wait once it has begun.
std::thread stop_once_waiting(TestHost& host) {
    return std::thread([&host] {
        wait_until([&host] { return host.waits() == 1; });
        host.stop();
    });
}

struct SocketPair {
    UniqueFd ours;
    UniqueFd peer;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = UniqueFd(fds[0]);
        peer = UniqueFd(fds[1]);
    }
};

std::size_t receive_all(const UniqueFd& fd, std::size_t size) {
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

const std::string kBigLine(32 << 20, 'b');  // more than the socket buffers hold

TEST(Wait, LineThatTheSocketTakesAtOnceAsksNoHost) {
    SocketPair pair;
    TestHost host;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(send_all(pair.ours.get(), "GetVersion COMMANDTAG=0\n", host)));
    EXPECT_EQ(host.waits(), 0);
    EXPECT_EQ(receive_all(pair.peer, 24), 24u);
}

TEST(Wait, RestOfALineFollowsInOneWaitOfTheHost) {
    SocketPair pair;
    TestHost host;
    std::size_t received = 0;
    std::thread peer([&] { received = receive_all(pair.peer, kBigLine.size()); });
    const SendOutcome outcome = send_all(pair.ours.get(), kBigLine, host);
    peer.join();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(outcome));
    EXPECT_EQ(received, kBigLine.size());
    EXPECT_EQ(host.waits(), 1);
    EXPECT_EQ(host.ends(), 1);
}

TEST(Wait, HostStopsASendThatWaitsAndTheBytesSentStaySent) {
    SocketPair pair;
    TestHost host;
    std::thread stopper = stop_once_waiting(host);
    const SendOutcome outcome = send_all(pair.ours.get(), kBigLine, host);
    stopper.join();
    EXPECT_TRUE(std::holds_alternative<WaitStopped>(outcome));
    EXPECT_EQ(host.ends(), 1);
    ::shutdown(pair.ours.get(), SHUT_WR);
    const std::size_t received = receive_all(pair.peer, kBigLine.size());
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, kBigLine.size());
}

// A listening socket that accepts nothing, its queue full: a connect to it
// waits for the server until the system gives up, minutes later.
class FullBacklog {
public:
    FullBacklog() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener_.port());
        while (true) {
            UniqueFd pending(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            ::connect(pending.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd connecting{pending.get(), POLLOUT, 0};
            const bool connected = ::poll(&connecting, 1, 500) == 1;
            pending_.push_back(std::move(pending));
            if (!connected) break;
        }
    }
    std::uint16_t port() const { return listener_.port(); }

private:
    Listener listener_{0};
    std::vector<UniqueFd> pending_;
};

TEST(Wait, HostStopsAConnectThatWaitsForTheServer) {
    FullBacklog server;
    TestHost host;
    std::thread stopper = stop_once_waiting(host);
    UniqueFd connected;
    const ConnectOutcome outcome = connect_tcp(*parse_ip_address("127.0.0.1"), server.port(), connected, host);
    stopper.join();
    EXPECT_TRUE(std::holds_alternative<WaitStopped>(outcome));
    EXPECT_FALSE(connected);
    EXPECT_EQ(host.ends(), 1);
}

TEST(Wait, ConnectedSocketBlocksAgainAfterItsWait) {
    Listener listener;
    UniqueFd connected;
    TestHost host;
    const ConnectOutcome outcome = connect_tcp(*parse_ip_address("127.0.0.1"), listener.port(), connected, host);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(outcome));
    // The reader's duplicate shares the flags, and it reads blocking.
    EXPECT_FALSE(::fcntl(connected.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(host.waits(), host.ends());
}

// A signal whose handler does nothing, installed without SA_RESTART as the
// interpreter installs its own: it interrupts the write it lands in.
void interrupt_with_signals() {
    struct sigaction action{};
    action.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &action, nullptr);
}

TEST(Wait, HostStopsAWriteToAFullStandardOutputOnASignal) {
    interrupt_with_signals();
    Pipe pipe;
    fill(pipe);
    TestHost host;
    WriteOutcome outcome = WriteOutcome::Written;
    {
        StdoutTo redirected(pipe.write.get());
        host.stop();  // at the first question, which the signal brings
        std::atomic<bool> done{false};
        std::thread writer([&] {
            outcome = write_lines(std::vector<std::string_view>{"never written\n"}, host);
            done = true;
        });
        const pthread_t thread = writer.native_handle();
        wait_until([&] { return host.waits() == 1; });
        while (!done) {  // a signal may land before the write blocks
            ::pthread_kill(thread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writer.join();
    }
    EXPECT_EQ(outcome, WriteOutcome::Stopped);
    EXPECT_GE(host.asked(), 1);
    EXPECT_EQ(host.ends(), 1);
}

TEST(Wait, HostStopsAWaitForTheLockOfStandardOutputAndLeavesItFree) {
    Pipe pipe;
    fill(pipe);
    TestHost blocked_host;
    TestHost host;
    WriteOutcome first = WriteOutcome::Failed;
    WriteOutcome second = WriteOutcome::Written;
    WriteOutcome third = WriteOutcome::Failed;
    {
        StdoutTo redirected(pipe.write.get());
        // The first writer holds the lock, asleep on the full pipe.
        std::atomic<pid_t> holder_id{0};
        std::thread holder([&] {
            holder_id = ::gettid();
            first = write_lines(std::vector<std::string_view>{"held\n"}, blocked_host);
        });
        wait_until([&] { return holder_id != 0 && is_asleep(holder_id); });
        std::thread stopper([&] {
            wait_until([&] { return host.asked() > 0; });  // asked as the slice of the lock's wait ends
            host.stop();
        });
        second = write_lines(std::vector<std::string_view>{"stopped\n"}, host);
        stopper.join();
        std::vector<char> drained(1 << 20);
        while (::read(pipe.read.get(), drained.data(), drained.size()) == static_cast<ssize_t>(drained.size())) {
        }
        holder.join();
        TestHost after;
        third = write_lines(std::vector<std::string_view>{"after\n"}, after);
    }
    EXPECT_EQ(first, WriteOutcome::Written);
    EXPECT_EQ(second, WriteOutcome::Stopped);
    EXPECT_EQ(third, WriteOutcome::Written);
}

}  // namespace
}  // namespace pellacor::client
