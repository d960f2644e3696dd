// Lending an object to a method: shared by readers, exclusively by writers.
// Methods run with the interpreter lock held, so a clash arises only when
// Python code runs inside a method (an __index__ called while an argument is
// converted) and calls back into the same object.
#pragma once

#include <cstdint>

#include "binding/errors.hpp"

namespace pellacor::binding {

class BorrowFlag {
public:
    bool try_share() {
        if (state_ == kExclusive) return false;
        ++state_;
        return true;
    }
    bool try_exclusive() {
        if (state_ != kFree) return false;
        state_ = kExclusive;
        return true;
    }
    void release_shared() { --state_; }
    void release_exclusive() { state_ = kFree; }

private:
    static constexpr std::int64_t kFree = 0;
    static constexpr std::int64_t kExclusive = -1;
    std::int64_t state_ = kFree;  // kFree, kExclusive, or the number of shared borrows
};

// Holds a shared borrow; false, with RuntimeError "Already mutably borrowed"
// set, when an exclusive borrow is active.
class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag) : flag_(flag), held_(flag.try_share()) {
        if (!held_) raise(PyExc_RuntimeError, "Already mutably borrowed");
    }
    ~SharedBorrow() {
        if (held_) flag_.release_shared();
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    explicit operator bool() const { return held_; }

private:
    BorrowFlag& flag_;
    bool held_;
};

// Holds an exclusive borrow; false, with RuntimeError "Already borrowed" set,
// when any borrow is active.
class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag), held_(flag.try_exclusive()) {
        if (!held_) raise(PyExc_RuntimeError, "Already borrowed");
    }
    ~ExclusiveBorrow() {
        if (held_) flag_.release_exclusive();
    }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    explicit operator bool() const { return held_; }

private:
    BorrowFlag& flag_;
    bool held_;
};

}  // namespace pellacor::binding
