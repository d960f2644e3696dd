/*
 * Opens TCP connections, sends bytes on them and turns error numbers into text. connect_tcp builds
 * the socket address and creates a non-blocking close-on-exec socket, moving it above the standard
 * streams if needed. connect_socket then waits for the connection in the host's wait, and the
 * socket is set back to blocking with no time-outs before the caller gets it. send_at_once and
 * send_rest both go through send_some, which sends without blocking and drops what went from the
 * front of the view. SystemError formats its code with the system's description, either in a fixed
 * buffer or in a string.
 */
#include "client/connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "messages.hpp"

namespace pellacor::client {
namespace {

// The system's description of an error number. The GNU strerror_r returns
// it in `scratch` or in a static text of its own.
std::string_view description(int code, std::span<char> scratch) noexcept {
    return ::strerror_r(code, scratch.data(), scratch.size());
}

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Any family but V4 is taken as V6, copying 16 bytes instead of 4; length tells connect how much
// of the storage holds the address.
SocketAddress socket_address(const IpAddress& address, std::uint16_t port) {
    SocketAddress result;
    if (address.family == IpAddress::Family::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        result.length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
        result.length = sizeof(sockaddr_in6);
    }
    return result;
}

// The socket is non-blocking while it connects, so that the wait for the
// server is the host's: a server whose backlog is full keeps a connect
// waiting for minutes.
ConnectOutcome connect_socket(int fd, const SocketAddress& address, WaitHost& host) {
    // A socket that is already connected counts as success. EINPROGRESS and EINTR both leave the
    // connection going on in the background, so both lead to the wait below.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return {};
    if (errno == EISCONN) return {};
    if (errno != EINPROGRESS && errno != EINTR) return SystemError{errno};
    // The socket turns writable once the connection has either succeeded or failed; SO_ERROR then
    // tells which.
    switch (waiting(host, [&] { return wait_until_writable(fd, host); })) {
        case WaitOutcome::Ready: break;
        case WaitOutcome::Stopped: return WaitStopped{};
        case WaitOutcome::Failed: return SystemError{errno};
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return SystemError{errno};
    if (error) return SystemError{error};
    return {};
}

// Back to blocking, as the reader's duplicate reads it: the two share the
// file's flags.
int make_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    // Only the non-blocking bit is cleared; every other file flag is kept.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return errno;
    return 0;
}

void clear_time_outs(int fd) {
    timeval none{};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);  // failures leave the defaults,
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);  // which are no time-out either
}

}  // namespace

std::string_view SystemError::text_in(std::span<char, kTextCapacity> buffer) const noexcept {
    // With a capacity of 320, the description gets 288 bytes and the suffix 32. The static_assert
    // checks that the suffix, with the longest int, fits in those 32.
    constexpr std::size_t kDescriptionCapacity = kTextCapacity - 32;  // the rest holds " (os error <code>)"
    static_assert(messages::kOsError.size() + std::numeric_limits<int>::digits10 + 2 + messages::kOsErrorEnd.size() <=
                  kTextCapacity - kDescriptionCapacity);
    char scratch[kDescriptionCapacity];
    const std::string_view text = description(code, scratch);
    // A longer description is cut short, so a 300-byte one keeps 288 bytes and the suffix keeps
    // its room.
    char* end = std::copy_n(text.data(), std::min(text.size(), kDescriptionCapacity), buffer.data());
    end = std::ranges::copy(messages::kOsError, end).out;
    end = std::to_chars(end, buffer.data() + buffer.size(), code).ptr;
    end = std::ranges::copy(messages::kOsErrorEnd, end).out;
    return {buffer.data(), end};
}

std::string SystemError::text() const {
    char buffer[kTextCapacity];
    return std::string(text_in(buffer));
}

std::string SystemError::debug() const {
    using namespace messages;
    std::string text(kSystemErrorCode);
    char scratch[256];
    // Unlike text_in, this allocates; its description comes from 256 bytes of scratch.
    text.append(std::to_string(code)).append(kSystemErrorMessage).append(description(code, scratch));
    return text.append(kSystemErrorEnd);
}

void UniqueFd::reset() {
    // Setting -1 afterwards makes a second reset, or the destructor after one, close nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ConnectOutcome connect_tcp(const IpAddress& address, std::uint16_t port, UniqueFd& connected, WaitHost& host) {
    SocketAddress target = socket_address(address, port);
    // The address family picks IPv4 or IPv6, and SOCK_NONBLOCK lets connect return at once.
    UniqueFd socket(::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return SystemError{errno};
    if (socket.get() <= STDERR_FILENO) {
        // With a standard stream closed, the socket would take its number, and
        // what the reader prints would go to the server.
        UniqueFd moved;
        // The duplicate is numbered 3 or above, and assigning it to socket closes the low number.
        if (auto error = duplicate(socket, moved)) return *error;
        socket = std::move(moved);
    }
    ConnectOutcome outcome = connect_socket(socket.get(), target, host);
    // On an error or a stop, returning drops socket, and with it the descriptor.
    if (!std::holds_alternative<std::monostate>(outcome)) return outcome;
    if (int error = make_blocking(socket.get())) return SystemError{error};
    clear_time_outs(socket.get());
    // connected changes only on success, so after a failure the caller's object is as it was.
    connected = std::move(socket);
    return std::monostate{};
}

std::optional<SystemError> duplicate(const UniqueFd& fd, UniqueFd& copy) {
    // Takes the lowest free number from 3 up.
    UniqueFd duplicated(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!duplicated) return SystemError{errno};
    copy = std::move(duplicated);
    return std::nullopt;
}

std::string SendError::text() const {
    return kind == Kind::NothingWritten ? std::string(messages::kNothingWritten) : SystemError{code}.text();
}

namespace {

// Sends what the socket takes at once; false once the send failed.
bool send_some(int fd, std::string_view& bytes, std::optional<SendError>& failure) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE rather than SIGPIPE, and MSG_DONTWAIT keeps
    // even a blocking socket from waiting.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        return true;
    }
    // A return of 0 counts as NothingWritten, which is also what an empty view gets. EAGAIN,
    // EWOULDBLOCK and EINTR set no failure, leaving the bytes for a later try.
    if (sent == 0) {
        failure = SendError{SendError::Kind::NothingWritten};
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        failure = SendError{SendError::Kind::System, errno};
    }
    return !failure;
}

}  // namespace

std::optional<SendError> send_at_once(int fd, std::string_view& bytes) {
    std::optional<SendError> failure;
    // The boolean result is not needed here: a would-block leaves failure empty and bytes
    // unchanged.
    send_some(fd, bytes, failure);
    return failure;
}

SendOutcome send_rest(int fd, std::string_view bytes, WaitHost& host) {
    std::optional<SendError> failure;
    while (!bytes.empty()) {
        // Each round waits for room, then sends what fits; the loop ends only when the view is
        // empty or on a failure or a stop.
        switch (wait_until_writable(fd, host)) {
            case WaitOutcome::Stopped: return WaitStopped{};
            case WaitOutcome::Failed: return SendError{SendError::Kind::System, errno};
            case WaitOutcome::Ready: break;
        }
        if (!send_some(fd, bytes, failure)) return *failure;
    }
    return std::monostate{};
}

}  // namespace pellacor::client
