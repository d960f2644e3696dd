/*
 * Implements Client: connect opens the TCP connection, duplicates it for the reader thread and
 * only then replaces the old descriptor. send tags and writes a line, finishing any remainder in
 * the host's wait. details and describe build the texts shown to Python.
 */
#include "client/client.hpp"

#include <charconv>
#include <memory>

#include "client/reader.hpp"
#include "commands/render.hpp"
#include "messages.hpp"
#include "reused_buffer.hpp"

namespace pellacor::client {

std::optional<ConnectError> Client::connect(WaitHost& host) {
    UniqueFd connection;
    const ConnectOutcome outcome = connect_tcp(settings_.server, settings_.control_port, connection, host);
    if (const auto* error = std::get_if<SystemError>(&outcome)) return ConnectFailed{*error};
    if (std::holds_alternative<WaitStopped>(outcome)) return WaitStopped{};
    UniqueFd reader_connection;
    // The duplicate goes to the reader, so disconnect closing the client's own descriptor leaves
    // the reader's copy open.
    if (auto error = duplicate(connection, reader_connection)) return DuplicateFailed{*error};
    // Allocated before the old connection is replaced, so a throwing allocation leaves the client
    // as it was.
    auto buffer = std::make_unique<char[]>(kReceiveBufferSize);
    connection_ = std::move(connection);  // closes the old descriptor, if any
    if (auto error = start_reader(std::move(reader_connection), std::move(buffer))) return ReaderNotStarted{*error};
    return std::nullopt;
}

bool Client::disconnect() {
    if (!connection_) return false;
    connection_.reset();
    return true;
}

std::variant<std::uint64_t, SenderError, WaitStopped> Client::send(std::string& line, WaitHost& host) {
    if (!connection_) return SenderError{NotConnected{}};
    line += commands::kTagKey;
    char digits[24];
    // 24 characters hold the 20 decimal digits of any uint64_t, so to_chars cannot run out of room
    // here.
    auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), command_tag_);
    line.append(digits, end);
    line += '\n';
    std::string_view unsent = line;
    if (auto failure = send_at_once(connection_.get(), unsent)) return SenderError{*failure};
    if (!unsent.empty()) {
        unsent_.assign(unsent);
        const SendOutcome outcome = waiting(host, [&] { return send_rest(connection_.get(), unsent_, host); });
        reset_buffer(unsent_);
        if (const auto* failure = std::get_if<SendError>(&outcome)) return SenderError{*failure};
        if (std::holds_alternative<WaitStopped>(outcome)) return WaitStopped{};
    }
    // Post-increment: the tag just sent is returned and advances only after a complete write; each
    // early return above leaves it unchanged.
    return command_tag_++;
}

std::string Client::details() const {
    using namespace messages;
    std::string details(kDetailsServer);
    details.append(format_ip_address(settings_.server)).append(kDetailsControlPort);
    details.append(std::to_string(settings_.control_port)).append(kDetailsTransportChannelPort);
    details.append(std::to_string(settings_.transport_channel_port)).append(kDetailsUsername);
    return details.append(settings_.username).append(kDetailsPassword);
}

std::string describe(const SenderError& error) {
    if (std::holds_alternative<NotConnected>(error)) return std::string(messages::kNotConnectedToSend);
    return std::string(messages::kSendFailed) + std::get<SendError>(error).text();
}

}  // namespace pellacor::client
