// A descriptor of the process, standard output or error, sent to a file for
// the test to read. Test assertions print to standard output too, so a test
// checks what it captured only after restore().
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "client/connection.hpp"

namespace pellacor::client {

class CapturedOutput {
public:
    explicit CapturedOutput(int fd) : fd_(fd) {
        char path[] = "/tmp/captured_output_XXXXXX";
        file_ = UniqueFd(::mkstemp(path));
        ::unlink(path);
        saved_ = UniqueFd(::dup(fd_));
        ::dup2(file_.get(), fd_);
    }
    ~CapturedOutput() { restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Gives the descriptor back what it was.
    void restore() {
        if (saved_) ::dup2(saved_.get(), fd_);
        saved_.reset();
    }

    // What has been written so far.
    std::string written() const {
        std::string output(static_cast<std::size_t>(::lseek(file_.get(), 0, SEEK_END)), '\0');
        ::pread(file_.get(), output.data(), output.size(), 0);
        return output;
    }

private:
    int fd_;
    UniqueFd file_;
    UniqueFd saved_;
};

}  // namespace pellacor::client
