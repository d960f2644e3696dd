// The TCP side of the client: descriptors, connecting, sending whole lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/address.hpp"

namespace pellacor::client {

// An error number of the system.
struct SystemError {
    int code;

    // Room for text_in(): any description of the system's and the number.
    static constexpr std::size_t kTextCapacity = 320;

    // "<the system's description> (os error <code>)"
    std::string text() const;
    // text(), written into `buffer` without allocating, for the reports that
    // may have to tell that memory ran out.
    std::string_view text_in(std::span<char, kTextCapacity> buffer) const noexcept;
    // "SystemError { code: <code>, message: "<description>" }"
    std::string debug() const;
};

// An owned descriptor, closed when the object goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        UniqueFd(std::move(other)).swap(*this);
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    void swap(UniqueFd& other) noexcept { std::swap(fd_, other.fd_); }

private:
    int fd_ = -1;
};

// Connects a new close-on-exec TCP socket to the address and port, retrying
// when a signal interrupts, and clears its read and write time-outs.
std::optional<SystemError> connect_tcp(const IpAddress& address, std::uint16_t port, UniqueFd& connected);

// A close-on-exec duplicate of `fd`, numbered 3 or above.
std::optional<SystemError> duplicate(const UniqueFd& fd, UniqueFd& copy);

struct SendError {
    enum class Kind : std::uint8_t { System, NothingWritten };
    Kind kind;
    int code = 0;

    // "<the system's text>" or "failed to write whole buffer"
    std::string text() const;
};

// Writes every byte, continuing after partial sends and signals, without
// raising SIGPIPE when the peer has gone.
std::optional<SendError> send_all(int fd, std::string_view bytes);

}  // namespace pellacor::client
