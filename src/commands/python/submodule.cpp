#include "commands/python/submodule.hpp"

#include <string_view>

#include "binding/entry.hpp"
#include "binding/module.hpp"
#include "binding/ref.hpp"
#include "commands/python/classes.hpp"
#include "messages.hpp"
#include "python/named_value_classes.hpp"

namespace pellacor::commands::python {
namespace {

using binding::Ref;

// Whether the str `name` holds `text`. Runs no Python code and raises
// nothing: a str subclass is compared by its characters, and a str without a
// UTF-8 form holds no text.
bool holds(PyObject* name, std::string_view text) {
    return PyUnicode_EqualToUTF8AndSize(name, text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The value classes, reached as attributes of the submodule commands but
// created only when first asked for. Null for any other name, and null with
// an exception set when creating the class failed.
PyObject* value_class_named(PyObject* name) {
    for (std::size_t which = 0; which < std::size(kValueClasses); ++which) {
        if (holds(name, kValueClasses[which].name)) {
            return pellacor::python::value_class(static_cast<ValueClass>(which));
        }
    }
    for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
        auto constant = static_cast<ConstantKind>(kind);
        if (holds(name, constant_class_name(constant))) return pellacor::python::constant_class(constant);
    }
    return nullptr;
}

// AttributeError for every name that is not a value class, whatever the
// name holds: no text is encoded and no method of the name is called.
PyObject* commands_getattr(PyObject* module, PyObject* name) {
    if (!PyUnicode_Check(name)) {
        return PyErr_Format(PyExc_AttributeError, messages::kNoAttributeNamedBy, Py_TYPE(name)->tp_name);
    }
    PyObject* type = value_class_named(name);
    if (PyErr_Occurred()) return nullptr;
    if (!type) return PyErr_Format(PyExc_AttributeError, messages::kNoAttribute, name);
    // Found directly from now on, under the class's own name rather than the
    // caller's str, which may be a subclass.
    Ref own_name = Ref::steal(PyType_GetName(reinterpret_cast<PyTypeObject*>(type)));
    if (!own_name || PyObject_SetAttr(module, own_name.get(), type) < 0) return nullptr;
    return Py_NewRef(type);
}

PyMethodDef kCommandsGetattr = {"__getattr__", binding::entry<commands_getattr>, METH_O, nullptr};

bool fill(PyObject* commands) {
    PyObject* command = command_class();
    if (!command || !binding::add_named(commands, command)) return false;
    Ref getattr = Ref::steal(PyCFunction_NewEx(&kCommandsGetattr, commands, nullptr));
    return getattr && PyObject_SetAttrString(commands, "__getattr__", getattr.get()) == 0;
}

}  // namespace

bool register_submodule(PyObject* root) { return binding::add_submodule(root, "commands", fill); }

}  // namespace pellacor::commands::python
