// The module entry: PyInit_pellacor builds the root module once per process
// (and for one interpreter only) with sum_as_string and the submodules
// client and commands.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "binding/module.hpp"
#include "binding/ref.hpp"
#include "client/python_client.hpp"
#include "commands/python_commands.hpp"
#include "messages.hpp"
#include "python_constants.hpp"
#include "python_value_classes.hpp"
#include "sum_as_string.hpp"

namespace pellacor {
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
        if (holds(name, kValueClasses[which].name)) return python::value_class(static_cast<ValueClass>(which));
    }
    for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
        auto constant = static_cast<ConstantKind>(kind);
        if (holds(name, constant_class_name(constant))) return python::constant_class(constant);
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

bool register_commands_module(PyObject* root) {
    Ref commands = Ref::steal(PyModule_New("commands"));
    if (!commands) return false;
    PyObject* command = commands::python::command_class();
    if (!command || !binding::add_named(commands.get(), command)) return false;
    Ref getattr = Ref::steal(PyCFunction_NewEx(&kCommandsGetattr, commands.get(), nullptr));
    if (!getattr || PyObject_SetAttrString(commands.get(), "__getattr__", getattr.get()) < 0) return false;
    return binding::add_named(root, commands.get());
}

bool run_module_body(PyObject* module) {
    Ref sum = Ref::steal(new_sum_as_string(module));
    if (!sum) return false;
    if (!binding::add_named(module, sum.get())) PyErr_Clear();  // the module stands without it
    return client::python::register_client_module(module) && register_commands_module(module);
}

PyModuleDef kModuleDefinition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "pellacor",
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

std::atomic<std::int64_t> first_interpreter{-1};
PyObject* root_module = nullptr;  // one reference, held for the life of the process

// Set once the interpreter that made the root module has been finalized. A
// program that embeds Python may then initialise a new one in the same
// process, whose main interpreter has the same identifier; the module made
// for the old one, whose classes and names were torn down with it, cannot
// serve it.
std::atomic<bool> module_interpreter_finalized{false};

void note_interpreter_finalized() { module_interpreter_finalized = true; }

PyObject* initialise() {
    if (module_interpreter_finalized) {
        PyErr_SetString(PyExc_ImportError, messages::kReinitialised);
        return nullptr;
    }
    std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    std::int64_t recorded = -1;
    if (!first_interpreter.compare_exchange_strong(recorded, interpreter) && recorded != interpreter) {
        PyErr_SetString(PyExc_ImportError, messages::kSubInterpreter);
        return nullptr;
    }
    if (root_module) return Py_NewRef(root_module);
    Ref module = Ref::steal(PyModule_Create2(&kModuleDefinition, PYTHON_API_VERSION));
    if (!module || !run_module_body(module.get())) return nullptr;
    if (Py_AtExit(note_interpreter_finalized) < 0) {
        // Without it, a second interpreter of the process would get a module
        // it cannot use.
        PyErr_SetString(PyExc_ImportError, messages::kExitTableFull);
        return nullptr;
    }
    root_module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace
}  // namespace pellacor

PyMODINIT_FUNC PyInit_pellacor() { return pellacor::binding::entry<pellacor::initialise>(); }
