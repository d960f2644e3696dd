// The module entry: PyInit_pellacor builds the root module once per process
// (and for one interpreter only) with sum_as_string and the submodules
// client and commands.
#include <cstdint>

#include "binding/entry.hpp"
#include "binding/module.hpp"
#include "binding/ref.hpp"
#include "client/python/submodule.hpp"
#include "commands/python/submodule.hpp"
#include "messages.hpp"
#include "python/process.hpp"
#include "python/sum_as_string.hpp"

namespace pellacor::python {
namespace {

using binding::Ref;

bool run_module_body(PyObject* module) {
    Ref sum = Ref::steal(new_sum_as_string(module));
    if (!sum) return false;
    if (!binding::add_named(module, sum.get())) PyErr_Clear();  // the module stands without it
    return client::python::register_submodule(module) && commands::python::register_submodule(module);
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

// A program that embeds Python may finalize the interpreter that made the
// root module and initialise a new one in the same process, whose main
// interpreter has the same identifier; the module made for the old one, whose
// classes and names were torn down with it, cannot serve it.
void note_interpreter_finalized() { process().interpreter_finalized = true; }

PyObject* initialise() {
    ProcessObjects& objects = process();
    if (objects.interpreter_finalized) {
        PyErr_SetString(PyExc_ImportError, messages::kReinitialised);
        return nullptr;
    }
    std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    std::int64_t recorded = -1;
    if (!objects.first_interpreter.compare_exchange_strong(recorded, interpreter) && recorded != interpreter) {
        PyErr_SetString(PyExc_ImportError, messages::kSubInterpreter);
        return nullptr;
    }
    if (objects.root_module) return Py_NewRef(objects.root_module);
    Ref module = Ref::steal(PyModule_Create2(&kModuleDefinition, PYTHON_API_VERSION));
    if (!module || !run_module_body(module.get())) return nullptr;
    if (Py_AtExit(note_interpreter_finalized) < 0) {
        // Without it, a second interpreter of the process would get a module
        // it cannot use.
        PyErr_SetString(PyExc_ImportError, messages::kExitTableFull);
        return nullptr;
    }
    objects.root_module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace
}  // namespace pellacor::python

PyMODINIT_FUNC PyInit_pellacor() { return pellacor::binding::entry<pellacor::python::initialise>(); }
