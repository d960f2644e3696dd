/*
 * Adds public names to a module: add_to_module appends the name to __all__ before binding it,
 * add_named reads the name from the object's __name__, and add_submodule fills a new module
 * through `fill` before adding it under its own name. Each returns false with the Python exception
 * still set, stopping at the first failed step.
 */
#include "binding/module.hpp"

#include "binding/ref.hpp"
#include "messages.hpp"

namespace pellacor::binding {
namespace {

bool append_to_all(PyObject* module, const char* name) {
    PyObject* all = nullptr;
    // Below zero only on a lookup error; a missing __all__ leaves `all` null and no exception set.
    if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return false;
    Ref names = Ref::steal(all);
    if (!names) {
        names = Ref::steal(PyList_New(0));
        if (!names || PyObject_SetAttrString(module, "__all__", names.get()) < 0) return false;
    }
    if (!PyList_Check(names.get())) {
        PyErr_SetString(PyExc_TypeError, messages::kAllNotList);
        return false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    return text && PyList_Append(names.get(), text.get()) == 0;
}

}  // namespace

bool add_to_module(PyObject* module, const char* name, PyObject* value) {
    return append_to_all(module, name) && PyObject_SetAttrString(module, name, value) == 0;
}

bool add_submodule(PyObject* parent, const char* name, bool (*fill)(PyObject* module)) {
    Ref module = Ref::steal(PyModule_New(name));
    return module && fill(module.get()) && add_named(parent, module.get());
}

bool add_named(PyObject* module, PyObject* value) {
    Ref name = Ref::steal(PyObject_GetAttrString(value, "__name__"));
    const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
    return text && add_to_module(module, text, value);
}

}  // namespace pellacor::binding
