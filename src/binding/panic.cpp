#include "binding/panic.hpp"

#include "binding/errors.hpp"
#include "binding/types.hpp"

namespace pellacor::binding {

PyObject* panic_exception() {
    static PyObject* type = nullptr;
    if (!type) {
        // No size and no slots of its own: BaseException's layout, constructor
        // and methods, in an immutable class like every other of the module.
        type = create_type({.name = "PanicException", .basic_size = 0, .subclassable = true,
                            .base = reinterpret_cast<PyTypeObject*>(PyExc_BaseException)},
                           {});
    }
    return type;
}

std::nullptr_t raise_panic(std::string_view message) {
    PyObject* type = panic_exception();
    return type ? raise(type, message) : nullptr;
}

}  // namespace pellacor::binding
