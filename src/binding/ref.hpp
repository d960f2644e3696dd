// An owned reference to a Python object: the reference is released when the
// Ref goes away, unless it is handed on with release().
#pragma once

#include <utility>

#include "binding/interpreter_exit.hpp"
#include "binding/python.hpp"

namespace pellacor::binding {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    ~Ref() {
        if (object_) release_in_destructor(object_);
    }

    // Takes over a new reference (which may be null, after a failed call).
    static Ref steal(PyObject* object) { return Ref(object); }
    // Takes a new reference to a borrowed one.
    static Ref borrow(PyObject* object) { return Ref(Py_XNewRef(object)); }

    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

private:
    explicit Ref(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace pellacor::binding
