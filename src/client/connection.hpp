// The TCP side of the client: descriptors, connecting, sending whole lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <variant>

#include "client/address.hpp"
#include "client/wait.hpp"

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

// Connects a new close-on-exec TCP socket to the address and port and
// clears its read and write time-outs. The wait for the server is the
// host's; when the host stops it, the socket is closed.
using ConnectOutcome = std::variant<std::monostate, SystemError, WaitStopped>;
ConnectOutcome connect_tcp(const IpAddress& address, std::uint16_t port, UniqueFd& connected, WaitHost& host);

// A close-on-exec duplicate of `fd`, numbered 3 or above.
std::optional<SystemError> duplicate(const UniqueFd& fd, UniqueFd& copy);

struct SendError {
    enum class Kind : std::uint8_t { System, NothingWritten };
    Kind kind;
    int code = 0;

    // "<the system's text>" or "failed to write whole buffer"
    std::string text() const;
};

// Sends never raise SIGPIPE when the peer has gone: they fail with EPIPE.
// Bytes written before a failure or a stop stay written.
using SendOutcome = std::variant<std::monostate, SendError, WaitStopped>;

// Sends what the socket takes at once, in one send and with no wait, and
// drops it from the front of `bytes`.
std::optional<SendError> send_at_once(int fd, std::string_view& bytes);

// Sends every byte as the socket takes it, waiting in slices of the host's
// (whose wait the caller has begun).
SendOutcome send_rest(int fd, std::string_view bytes, WaitHost& host);

}  // namespace pellacor::client
