// The client of one server: its settings, at most one connection, and the
// tag counter that numbers the lines it sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/address.hpp"
#include "client/connection.hpp"

namespace pellacor::client {

struct Settings {
    IpAddress server;
    std::uint16_t control_port;
    std::uint16_t transport_channel_port;
    std::string username;
    std::string password;
};

struct ConnectFailed {
    SystemError error;
};
struct DuplicateFailed {
    SystemError error;
};
// The new connection is in place, but it has no reader.
struct ReaderNotStarted {
    SystemError error;
};
using ConnectError = std::variant<ConnectFailed, DuplicateFailed, ReaderNotStarted, WaitStopped>;

struct NotConnected {};
using SenderError = std::variant<NotConnected, SendError>;

class Client {
public:
    explicit Client(Settings settings) : settings_(std::move(settings)) {}

    const Settings& settings() const { return settings_; }
    std::uint64_t command_tag() const { return command_tag_; }

    // Opens a new connection and starts its reader. An earlier connection is
    // closed only once the new one is ready, and stays when connecting fails
    // or the host stops the wait for the server.
    std::optional<ConnectError> connect(WaitHost& host = just_wait());

    // Closes the client's descriptor; false when there is none. The reader's
    // duplicate keeps the connection open until the server closes it.
    bool disconnect();

    // Appends the tag's key (" COMMANDTAG="), the tag and a line feed to
    // `line`, in the room that the caller left after it (commands::kTagRoom),
    // and writes it; the tag advances once the whole line is written. What
    // the socket takes at once goes out from `line` itself, in one send. The
    // rest of a line that it cannot take at once is written from a copy of
    // the client's own, in a wait of the host's: the caller's buffer may
    // serve other threads meanwhile. The tag used; or the error, or the
    // host's stop, after which the tag is unchanged.
    std::variant<std::uint64_t, SenderError, WaitStopped> send(std::string& line, WaitHost& host = just_wait());

    // The line of print_details, without its line feed; the password masked.
    std::string details() const;

private:
    Settings settings_;
    UniqueFd connection_;
    std::uint64_t command_tag_ = 0;
    std::string unsent_;  // the rest of a line that waits for the socket
};

// "No active connection to send message", or "Failed to send message: " and
// the error's text.
std::string describe(const SenderError& error);

}  // namespace pellacor::client
