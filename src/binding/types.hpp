// Creating the module's classes. Every class is a heap type named
// "builtins.<name>", so its __module__ is "builtins" and its __name__ and
// __qualname__ are the bare name. Classes are made once and kept for the
// life of the process.
//
// Every class is immutable, as CPython's own heap types are: Python code can
// neither set nor delete an attribute of a class (its __new__ included) nor
// assign the __class__ of an instance. So no instance exists that a native
// constructor did not build, and a class attribute always reads as the object
// put there when the class was made.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "binding/python.hpp"

namespace pellacor::binding {

struct TypeShape {
    std::string_view name;
    std::size_t basic_size;        // 0: the size of the base
    std::size_t item_size = 0;     // of a class whose instances end in items of that size
    bool subclassable = false;
    PyTypeObject* base = nullptr;  // object when null
    std::string_view doc = {};     // "" when empty; "<name>(...)\n--\n\n" gives a text signature
};

// A new class of that shape with the given slots (Py_tp_doc is added from
// the shape); null with an exception set on failure.
PyObject* create_type(const TypeShape& shape, std::vector<PyType_Slot> slots);

// Puts a class attribute into a class that is still being made, before any
// Python code can see it: through the class's dictionary, which immutability
// leaves open to native code, then invalidating the class's lookup cache.
// False with an exception set on failure.
bool add_class_attribute(PyObject* type, const char* name, PyObject* value);

// tp_new of a class without a constructor: TypeError "No constructor defined
// for <name of the class called>".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// tp_dealloc of an object that holds nothing but plain data.
void dealloc_plain(PyObject* self);

// A text kept for the rest of the process, for the C API fields that keep
// pointers (method names, docs, type names).
const char* keep(std::string text);

// The internal documentation of a function: "<name>(<params>)\n--\n\n",
// the parameter list opened by `self_parameter` when it is given.
std::string signature_doc(std::string_view name, const std::vector<std::string_view>& parameters,
                          std::string_view self_parameter = {});

}  // namespace pellacor::binding
