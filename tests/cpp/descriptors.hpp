// Descriptors for the tests of the client's output and waits: pipes that
// fill up, standard output sent elsewhere, a listening socket, and waits for
// what other threads do.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "client/connection.hpp"
#include "client/line_batch.hpp"

namespace pellacor::client {

inline constexpr auto kPatience = std::chrono::seconds(30);  // bounds the waits for events; nothing is timed

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
};

inline void set_non_blocking(int fd, bool non_blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills the pipe until it takes no more; the bytes written.
inline std::string fill(const Pipe& pipe) {
    const bool was_non_blocking = ::fcntl(pipe.write.get(), F_GETFL) & O_NONBLOCK;
    set_non_blocking(pipe.write.get(), true);
    std::string written;
    const std::string block(kMaxBatchSize, 'f');
    while (::write(pipe.write.get(), block.data(), block.size()) > 0) written += block;
    set_non_blocking(pipe.write.get(), was_non_blocking);
    return written;
}

// Reads up to `size` bytes, waiting for each; less if none come for long.
inline std::string read_up_to(const UniqueFd& fd, std::size_t size) {
    std::string data(size, '\0');
    std::size_t got = 0;
    pollfd waiting{fd.get(), POLLIN, 0};
    while (got < size && ::poll(&waiting, 1, std::chrono::milliseconds(kPatience).count()) == 1) {
        const ssize_t n = ::read(fd.get(), data.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

inline bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// True while the thread sleeps: waits in a system call rather than runs.
inline bool is_asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(") ");
    return end_of_name != std::string::npos && line[end_of_name + 2] == 'S';
}

// Standard output sent to `fd` for the object's lifetime.
class StdoutTo {
public:
    explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
    ~StdoutTo() { ::dup2(saved_.get(), STDOUT_FILENO); }

private:
    UniqueFd saved_;
};

// A listening socket on a free port of 127.0.0.1.
class Listener {
public:
    explicit Listener(int backlog = 16) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_.get(), backlog), 0);
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return port_; }
    UniqueFd accept() const { return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

}  // namespace pellacor::client
