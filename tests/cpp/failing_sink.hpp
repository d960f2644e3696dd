// A sink whose every write fails as a closed pipe would.
#pragma once

#include <cerrno>
#include <span>
#include <string_view>

#include "client/line_batch.hpp"

namespace pellacor::client {

class FailingSink final : public LineSink {
public:
    bool write(std::span<const std::string_view>) override {
        errno = EPIPE;
        return false;
    }
};

}  // namespace pellacor::client
