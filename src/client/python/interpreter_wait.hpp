// A wait of the client's in a call from Python. The interpreter lock is let
// go meanwhile, as Python's own blocking calls let it go, so that the rest
// of the program runs: a thread that drains the pipe of standard output or
// standard error, a server in the same process. The call's exclusive
// borrow, if it has one, is parked, so that a call from another thread waits
// its turn. Python's signal handlers run whenever a signal interrupts the
// wait; one that raises ends the wait, with its exception set.
#pragma once

#include "binding/borrow.hpp"
#include "binding/python.hpp"
#include "client/wait.hpp"

namespace pellacor::client::python {

class InterpreterWait final : public WaitHost {
public:
    InterpreterWait() = default;
    explicit InterpreterWait(binding::ExclusiveBorrow& borrow) : borrow_(&borrow.flag()) {}
    InterpreterWait(const InterpreterWait&) = delete;
    InterpreterWait& operator=(const InterpreterWait&) = delete;

    void before_waiting() override {
        if (borrow_) borrow_->park();
        saved_ = PyEval_SaveThread();
    }
    void after_waiting() override {
        PyEval_RestoreThread(saved_);  // where an ending interpreter stops a daemon thread
        if (borrow_) borrow_->unpark();
    }
    bool stop_waiting() override {
        PyEval_RestoreThread(saved_);
        const bool raised = PyErr_CheckSignals() < 0;
        saved_ = PyEval_SaveThread();
        return raised;
    }

private:
    binding::BorrowFlag* borrow_ = nullptr;
    PyThreadState* saved_ = nullptr;
};

}  // namespace pellacor::client::python
