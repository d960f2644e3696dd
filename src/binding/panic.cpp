#include "binding/panic.hpp"

#include "binding/types.hpp"

namespace pellacor::binding {

// No size and no slots of its own: BaseException's layout, constructor and
// methods, in an immutable class like every other of the module.
PyObject* create_panic_exception() {
    return create_type({.name = "PanicException", .basic_size = 0, .subclassable = true,
                        .base = reinterpret_cast<PyTypeObject*>(PyExc_BaseException)},
                       {});
}

}  // namespace pellacor::binding
