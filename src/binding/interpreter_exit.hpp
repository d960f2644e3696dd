// A daemon thread that asks for the interpreter lock once the interpreter
// has begun to end is ended by CPython 3.13 with pthread_exit: a forced
// unwind through whatever the thread was running, this module's frames
// included. The lock is asked for wherever Python code of the caller's lets
// go of it inside a call (an __index__ that sleeps, a __del__ run by a
// collection or by the release of a reference) and after a write with the
// lock released.
//
// The unwind is stopped where a call enters the module (Entry, entry.hpp),
// and the thread is parked there until the process ends, as later CPython
// versions do themselves. On its way the unwind runs the C++ cleanups of the
// frames it leaves, so that locks are unlocked and memory is freed, while
// the destructors that touch Python objects (Ref, Borrow) see that the
// thread holds no lock and leave the objects alone: they stay referenced
// and lent for good. One catch at the module's boundary covers every way
// into Python, present and future; the price is that check in those
// destructors, which is a load of the thread state.
#pragma once

#include "binding/python.hpp"

namespace pellacor::binding {

// Whether this thread holds the interpreter lock. False during the unwind
// of a thread that the interpreter ended: it asked for the lock and never
// got it.
inline bool holds_interpreter_lock() { return PyThreadState_GetUnchecked() != nullptr; }

// Blocks the calling thread until the process ends. Called in the handler of
// a forced unwind, which must never be left: glibc aborts the process when
// such an unwind is caught and not rethrown.
[[noreturn]] void park_thread() noexcept;

// The handler of a forced unwind gets no exception object: the C++ runtime
// binds the handler's reference to null, which the undefined behaviour
// sanitizer would report. A function with such a handler says so (in the
// GNU spelling, which both gcc and clang take).
#define PELLACOR_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))

// Py_DECREF for a destructor. A __del__ run by the release may let go of the
// lock, and the thread be ended right there; the unwind cannot leave a
// destructor, so the thread is parked in it.
inline void release_in_destructor(PyObject* object) noexcept {
    if (!holds_interpreter_lock()) return;
    try {
        Py_DECREF(object);
    } catch (...) {  // a forced unwind: C code lets no other exception out
        park_thread();
    }
}

}  // namespace pellacor::binding
