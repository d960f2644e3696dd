/*
 * Fills the submodule client with PellacorClient, a new sum_as_string and PanicException, stopping
 * at the first failure; register_submodule hands that filling to add_submodule under root.
 */
#include "client/python/submodule.hpp"

#include "binding/module.hpp"
#include "binding/ref.hpp"
#include "client/python/client_class.hpp"
#include "python/sum_as_string.hpp"

namespace pellacor::client::python {
namespace {

bool fill(PyObject* module) {
    PyObject* type = client_class();
    if (!type || !binding::add_named(module, type)) return false;
    // Stolen, since sum_as_string is a new reference, unlike the borrowed classes, and must be
    // released after it is added.
    binding::Ref sum = binding::Ref::steal(pellacor::python::new_sum_as_string(module));
    if (!sum || !binding::add_named(module, sum.get())) return false;
    PyObject* panic = panic_exception();
    return panic && PyObject_SetAttrString(module, "PanicException", panic) == 0;
}

}  // namespace

bool register_submodule(PyObject* root) { return binding::add_submodule(root, "client", fill); }

}  // namespace pellacor::client::python
