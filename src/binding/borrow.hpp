// Lending an object to a method: shared by readers, exclusively by writers.
// Methods run with the interpreter lock held, so a clash arises only when
// Python code runs inside a method (an __index__ called while an argument is
// converted) and calls back into the same object.
//
// A method that waits for the system lets the interpreter lock go and parks
// its exclusive borrow meanwhile: the object stays its own, but a call from
// another thread waits for its turn, in the order of arrival, instead of
// clashing, as it would have waited for the lock. Readers go on while the
// borrow is parked, since the parked method changes nothing until it has
// the lock again.
//
// Only the forking thread goes on in the child of a fork, so a borrow that
// another thread of the parent held is free in the child: each borrow
// records the fork generation in which it was taken.
#pragma once

#include <cstdint>

#include "binding/errors.hpp"
#include "binding/interpreter_exit.hpp"
#include "messages.hpp"

namespace pellacor::binding {

// How many forks this process is away from the one that loaded the module.
std::uint32_t fork_generation();

class BorrowFlag {
public:
    bool try_share();
    // Waits, without the interpreter lock, while another thread's borrow is
    // parked. False when it clashes, or when a signal handler raised during
    // the wait (its exception is set).
    bool take_exclusive();
    void release_shared();
    void release_exclusive();

    // The holder of the exclusive borrow lets the interpreter lock go, and
    // takes it back.
    void park() { parked_ = true; }
    void unpark() { parked_ = false; }
    bool parked() const { return parked_; }

    std::uint32_t generation() const { return generation_; }

private:
    struct Waiter;

    // A borrow taken before a fork, in a thread that the child lacks.
    void forget_if_inherited();
    bool wait_for_turn();
    void enqueue(Waiter* waiter);
    void dequeue(Waiter* waiter);

    static constexpr std::int64_t kFree = 0;
    static constexpr std::int64_t kExclusive = -1;
    std::int64_t state_ = kFree;  // kFree, kExclusive, or the number of shared borrows
    bool parked_ = false;
    std::uint32_t generation_ = 0;
    unsigned long holder_ = 0;  // the thread of the exclusive borrow
    Waiter* waiters_ = nullptr;  // for a parked borrow, first come first
};

enum class Access : std::uint8_t { Shared, Exclusive };

// Holds a borrow for its lifetime. False, with RuntimeError set, when the
// borrow clashes: "Already mutably borrowed" for a shared one while an
// exclusive one is active, "Already borrowed" for an exclusive one while any
// other is active and not parked by another thread. False, with a signal
// handler's exception set, when the wait for a parked borrow was stopped.
template <Access access>
class Borrow {
public:
    explicit Borrow(BorrowFlag& flag) : flag_(flag) {
        if constexpr (access == Access::Shared) {
            counted_ = flag.try_share();
            held_ = counted_ || flag.parked();
            if (!held_) raise(PyExc_RuntimeError, messages::kAlreadyMutablyBorrowed);
        } else {
            held_ = counted_ = flag.take_exclusive();
        }
        generation_ = flag.generation();
    }
    ~Borrow() {
        // Unwound at exit: the object stays lent. Inherited by a fork's child
        // and taken there again: the borrow is no longer this one.
        if (!counted_ || !holds_interpreter_lock() || flag_.generation() != generation_) return;
        if constexpr (access == Access::Shared) {
            flag_.release_shared();
        } else {
            flag_.release_exclusive();
        }
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    explicit operator bool() const { return held_; }

    BorrowFlag& flag() { return flag_; }

private:
    BorrowFlag& flag_;
    bool held_ = false;
    bool counted_ = false;  // a reader beside a parked borrow counts for nothing
    std::uint32_t generation_ = 0;
};

using SharedBorrow = Borrow<Access::Shared>;
using ExclusiveBorrow = Borrow<Access::Exclusive>;

}  // namespace pellacor::binding
