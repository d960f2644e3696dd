#include "binding/borrow.hpp"

#include <pthread.h>

#include <atomic>
#include <new>

#include "wait_slice.hpp"

namespace pellacor::binding {
namespace {

std::atomic<std::uint32_t> forks_away{0};

// Where the threads that wait for a parked borrow sleep. Every change of a
// borrow is made with the interpreter lock held; this lock only lets a
// waiter sleep until it is given its turn, so one for the process serves
// every object. Like the lock of standard output, the child of a fork gets
// it afresh.
constexpr pthread_mutex_t kFreeLock = PTHREAD_MUTEX_INITIALIZER;
constexpr pthread_cond_t kNoSleepers = PTHREAD_COND_INITIALIZER;
pthread_mutex_t turn_lock = kFreeLock;
pthread_cond_t turn_given = kNoSleepers;

void start_afresh_in_child() {
    turn_lock = kFreeLock;
    turn_given = kNoSleepers;
    forks_away.fetch_add(1, std::memory_order_relaxed);
}

[[maybe_unused]] const bool fork_handler_installed = ::pthread_atfork(nullptr, nullptr, start_afresh_in_child) == 0;

}  // namespace

std::uint32_t fork_generation() { return forks_away.load(std::memory_order_relaxed); }

// On the heap, not the waiter's stack: a thread that the ending interpreter
// stops in its wait leaves its stack, and its node stays queued.
struct BorrowFlag::Waiter {
    unsigned long thread;
    bool given = false;  // written with both locks held, read with either
    Waiter* next = nullptr;
};

void BorrowFlag::forget_if_inherited() {
    if (generation_ == fork_generation()) return;
    state_ = kFree;
    parked_ = false;
    waiters_ = nullptr;  // threads of the parent
    generation_ = fork_generation();
}

bool BorrowFlag::try_share() {
    forget_if_inherited();
    if (state_ == kExclusive) return false;
    ++state_;
    return true;
}

bool BorrowFlag::take_exclusive() {
    forget_if_inherited();
    if (state_ == kFree) {
        state_ = kExclusive;
        holder_ = PyThread_get_thread_ident();
        return true;
    }
    if (state_ == kExclusive && parked_ && holder_ != PyThread_get_thread_ident()) return wait_for_turn();
    // Python code run inside a method of this thread's, or by another thread
    // while such code lets the lock go.
    raise(PyExc_RuntimeError, messages::kAlreadyBorrowed);
    return false;
}

void BorrowFlag::release_shared() { --state_; }

void BorrowFlag::release_exclusive() {
    Waiter* next = waiters_;
    if (!next) {
        state_ = kFree;
        parked_ = false;
        return;
    }
    // Given on: parked until the next holder has the interpreter lock.
    waiters_ = next->next;
    holder_ = next->thread;
    parked_ = true;
    ::pthread_mutex_lock(&turn_lock);
    next->given = true;
    ::pthread_cond_broadcast(&turn_given);
    ::pthread_mutex_unlock(&turn_lock);
}

void BorrowFlag::enqueue(Waiter* waiter) {
    Waiter** end = &waiters_;
    while (*end) end = &(*end)->next;
    *end = waiter;
}

void BorrowFlag::dequeue(Waiter* waiter) {
    for (Waiter** link = &waiters_; *link; link = &(*link)->next) {
        if (*link == waiter) {
            *link = waiter->next;
            return;
        }
    }
}

bool BorrowFlag::wait_for_turn() {
    auto* waiter = new (std::nothrow) Waiter{PyThread_get_thread_ident()};
    if (!waiter) {
        PyErr_NoMemory();
        return false;
    }
    enqueue(waiter);
    while (true) {
        PyThreadState* thread_state = PyEval_SaveThread();
        ::pthread_mutex_lock(&turn_lock);
        if (!waiter->given) {
            const timespec until = end_of_wait_slice();  // then the signal handlers run
            ::pthread_cond_timedwait(&turn_given, &turn_lock, &until);
        }
        ::pthread_mutex_unlock(&turn_lock);
        PyEval_RestoreThread(thread_state);  // where an ending interpreter stops the thread
        // Given only with the interpreter lock held, so this is final until
        // the lock is let go again.
        if (waiter->given) {
            delete waiter;
            parked_ = false;
            return true;
        }
        if (state_ == kExclusive && holder_ == waiter->thread) {
            // Given to an earlier wait of this thread's, from which Python
            // code (a signal handler, a collection) calls the object again.
            dequeue(waiter);
            delete waiter;
            raise(PyExc_RuntimeError, messages::kAlreadyBorrowed);
            return false;
        }
        if (PyErr_CheckSignals() < 0) {
            dequeue(waiter);
            delete waiter;
            return false;
        }
    }
}

}  // namespace pellacor::binding
