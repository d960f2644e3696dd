// Writes that the tests make whole, with the core's own pieces: a socket
// written until every byte is taken, a message sent by a client from no
// buffer of the test's, and one line on standard output.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "client/client.hpp"
#include "client/connection.hpp"
#include "client/output.hpp"

namespace pellacor::client {

// What the socket takes at once, then the rest in a wait of the host's.
inline SendOutcome send_all(int fd, std::string_view bytes, WaitHost& host = just_wait()) {
    if (auto failure = send_at_once(fd, bytes)) return *failure;
    if (bytes.empty()) return std::monostate{};
    return waiting(host, [&] { return send_rest(fd, bytes, host); });
}

// Client::send for a message in a buffer of its own.
inline auto send_message(Client& client, std::string_view message, WaitHost& host = just_wait()) {
    std::string line(message);
    return client.send(line, host);
}

// Writes the pieces, which end in a line feed, as one line.
inline bool write_line(std::initializer_list<std::string_view> pieces) noexcept {
    return write_lines({pieces.begin(), pieces.size()});
}

}  // namespace pellacor::client
