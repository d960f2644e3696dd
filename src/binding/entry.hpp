// C functions handed to the interpreter must let no C++ exception out: a
// failed allocation inside one becomes MemoryError, any other exception
// SystemError (with its what() when it is a std::exception), and the
// function returns its failure value. A thread that the ending interpreter
// unwinds is parked here (interpreter_exit.hpp).
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

#include "binding/interpreter_exit.hpp"
#include "binding/python.hpp"
#include "messages.hpp"

namespace pellacor::binding {

template <auto function>
struct Entry;

template <typename Result, typename... Args, Result (*function)(Args...)>
struct Entry<function> {
    PELLACOR_CATCHES_FORCED_UNWIND static Result call(Args... args) noexcept {
        try {
            return function(args...);
        } catch (const abi::__forced_unwind&) {
            park_thread();
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::exception& error) {
            PyErr_SetString(PyExc_SystemError, error.what());
        } catch (...) {
            PyErr_SetString(PyExc_SystemError, messages::kUnknownException);
        }
        if constexpr (std::is_pointer_v<Result>) {
            return nullptr;
        } else {
            return static_cast<Result>(-1);
        }
    }
};

// The guarded form of `function`, with the same signature.
template <auto function>
inline constexpr auto entry = &Entry<function>::call;

}  // namespace pellacor::binding
