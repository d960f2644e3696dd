#include "binding/panic.hpp"

#include "binding/errors.hpp"

namespace pellacor::binding {

PyObject* panic_exception() {
    static PyObject* type = nullptr;
    if (!type) type = PyErr_NewException("builtins.PanicException", PyExc_BaseException, nullptr);
    return type;
}

std::nullptr_t raise_panic(std::string_view message) {
    PyObject* type = panic_exception();
    return type ? raise(type, message) : nullptr;
}

}  // namespace pellacor::binding
