// Standard output as the process around the module may leave it: a
// non-blocking pipe that fills up, and a fork while a thread waits in its
// write. Standard output is a pipe of the test's own while a case runs; the
// checks come after it is given back, since test assertions print there too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "client/connection.hpp"
#include "client/line_batch.hpp"
#include "client/output.hpp"
#include "descriptors.hpp"
#include "whole_writes.hpp"

namespace pellacor::client {
namespace {

// A thread that writes its pieces with write_lines and says when it sleeps.
class Writer {
public:
    explicit Writer(std::initializer_list<std::string_view> pieces)
        : pieces_(pieces), thread_([this] {
              id_ = ::gettid();
              written_ = write_lines(pieces_);
              error_ = errno;
              done_ = true;
          }) {}
    ~Writer() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits until the thread sleeps inside its write, or has ended.
    bool wait_until_asleep() {
        return wait_until([this] { return done_ || (id_ != 0 && is_asleep(id_)); }) && !done_;
    }
    bool finish() {
        thread_.join();
        return written_;
    }
    int error() const { return error_; }  // after finish()

private:
    std::vector<std::string_view> pieces_;
    std::atomic<pid_t> id_{0};
    std::atomic<bool> done_{false};
    bool written_ = false;
    int error_ = 0;
    std::thread thread_;
};

// A line longer than a pipe write keeps whole: the pieces that fit go at
// once, and the writer sleeps until the pipe has room again for the rest.
TEST(Stdout, WaitsWhileANonBlockingDescriptorIsFullAndLosesNothing) {
    Pipe pipe;
    set_non_blocking(pipe.write.get(), true);
    std::string expected = fill(pipe);
    expected.erase(0, read_up_to(pipe.read, kMaxBatchSize).size());  // room for part of the long line
    const std::string long_line = std::string(3 * kMaxBatchSize, 'l') + "\n";
    bool asleep;
    std::string drained;
    bool written;
    {
        StdoutTo redirected(pipe.write.get());
        Writer writer({long_line, "short\n"});
        asleep = writer.wait_until_asleep();
        drained = read_up_to(pipe.read, expected.size() + long_line.size() + 6);
        written = writer.finish();
    }
    EXPECT_TRUE(asleep) << "the writer never waited asleep for the full pipe";
    EXPECT_TRUE(written);
    EXPECT_TRUE(drained == expected + long_line + "short\n") << drained.size() << " bytes drained";
}

TEST(Stdout, ReportsARealErrorOfANonBlockingDescriptor) {
    Pipe pipe;
    set_non_blocking(pipe.write.get(), true);
    fill(pipe);
    ::signal(SIGPIPE, SIG_IGN);  // as the interpreter sets it; each case runs in a process of its own
    bool written;
    int error;
    {
        StdoutTo redirected(pipe.write.get());
        Writer writer({"never read\n"});
        if (writer.wait_until_asleep()) pipe.read.reset();  // the reading end goes while the writer waits
        written = writer.finish();
        error = writer.error();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EPIPE);
}

// The child of a fork has only the forking thread. The parent's writer that
// holds the lock, asleep on a full pipe, is not there to release it.
TEST(Stdout, ChildOfAForkWritesWhileAThreadOfTheParentWaitsInItsWrite) {
    Pipe pipe;
    const std::string filler = fill(pipe);
    const std::string long_line = std::string(2 * kMaxBatchSize, 'p') + "\n";
    const std::string child_line = "from the child\n";
    bool asleep;
    std::string drained;
    bool written;
    int status = -1;
    {
        StdoutTo redirected(pipe.write.get());
        Writer writer({long_line});
        asleep = writer.wait_until_asleep();
        const pid_t child = ::fork();
        if (child == 0) ::_exit(write_line({child_line}) ? 0 : 1);
        drained = read_up_to(pipe.read, filler.size() + long_line.size() + child_line.size());
        written = writer.finish();
        if (drained.size() < filler.size() + long_line.size() + child_line.size()) ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(asleep);
    EXPECT_TRUE(written);
    EXPECT_EQ(status, 0) << "the child's write did not get through";
    // The child's line is whole (a pipe never splits a write of PIPE_BUF or
    // less) and its only output; the parent's long line may be split by it.
    const auto at = drained.find(child_line);
    ASSERT_NE(at, std::string::npos);
    drained.erase(at, child_line.size());
    EXPECT_TRUE(drained == filler + long_line) << drained.size() << " bytes besides the child's line";
}

}  // namespace
}  // namespace pellacor::client
