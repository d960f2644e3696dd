// The server text decoder into a plain string, for the tests and the line
// reader fuzzer, which compare what it makes of bytes with what they expect.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "client/byte_buffer.hpp"
#include "client/server_text.hpp"

namespace pellacor::client {

// Appends `bytes` decoded as the reader decodes them (append_utf8_lossy).
inline void append_utf8_lossy(std::string_view bytes, std::string& out) {
    ByteBuffer decoded;
    if (!append_utf8_lossy(bytes, decoded)) throw std::bad_alloc();
    out.append(decoded.view());
}

}  // namespace pellacor::client
