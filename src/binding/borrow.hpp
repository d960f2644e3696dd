// Lending an object to a method: shared by readers, exclusively by writers.
// Methods run with the interpreter lock held, so a clash arises only when
// Python code runs inside a method (an __index__ called while an argument is
// converted) and calls back into the same object.
#pragma once

#include <cstdint>

#include "binding/errors.hpp"
#include "binding/interpreter_exit.hpp"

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

enum class Access : std::uint8_t { Shared, Exclusive };

// Holds a borrow for its lifetime. False, with RuntimeError set, when the
// borrow clashes: "Already mutably borrowed" for a shared one while an
// exclusive one is active, "Already borrowed" for an exclusive one while any
// other is active.
template <Access access>
class Borrow {
public:
    explicit Borrow(BorrowFlag& flag)
        : flag_(flag), held_(access == Access::Shared ? flag.try_share() : flag.try_exclusive()) {
        if (!held_) raise(PyExc_RuntimeError, access == Access::Shared ? "Already mutably borrowed" : "Already borrowed");
    }
    ~Borrow() {
        if (!held_ || !holds_interpreter_lock()) return;  // unwound at exit: the object stays lent
        if constexpr (access == Access::Shared) {
            flag_.release_shared();
        } else {
            flag_.release_exclusive();
        }
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    explicit operator bool() const { return held_; }

private:
    BorrowFlag& flag_;
    bool held_;
};

using SharedBorrow = Borrow<Access::Shared>;
using ExclusiveBorrow = Borrow<Access::Exclusive>;

}  // namespace pellacor::binding
