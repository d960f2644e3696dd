/*
 * Makes classes whose only instances are fixed values: create_named_values_class builds the type,
 * allocates one instance per NamedValue, stores its number and sets it as a class attribute under
 * the value's name. number_of checks the object's type before number_held reads the stored number.
 */
#include "binding/named_values.hpp"

#include "binding/errors.hpp"
#include "binding/ref.hpp"

namespace pellacor::binding {
namespace {

struct NamedValueObject {
    PyObject_HEAD
    std::uint16_t number;
};

}  // namespace

PyObject* create_named_values_class(std::string_view name, std::vector<PyType_Slot> slots,
                                    const std::vector<NamedValue>& values) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(no_constructor)});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_plain)});
    Ref type = Ref::steal(create_type({.name = name, .basic_size = sizeof(NamedValueObject)}, std::move(slots)));
    if (!type) return nullptr;
    auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
    for (const NamedValue& value : values) {
        Ref instance = Ref::steal(type_object->tp_alloc(type_object, 0));
        // On any failure here the Ref releases the half-made type, and null is returned with the
        // exception set.
        if (!instance) return nullptr;
        reinterpret_cast<NamedValueObject*>(instance.get())->number = value.number;
        if (!add_class_attribute(type.get(), value.name.data(), instance.get())) return nullptr;
    }
    return type.release();
}

std::uint16_t number_held(PyObject* instance) { return reinterpret_cast<NamedValueObject*>(instance)->number; }

std::optional<std::uint16_t> number_of(PyObject* type, PyObject* object, std::string_view argument) {
    // An exact type comparison rather than an isinstance check, so only objects of this very class
    // pass.
    if (reinterpret_cast<PyObject*>(Py_TYPE(object)) != type) {
        raise_wrong_type(object, class_name(reinterpret_cast<PyTypeObject*>(type)), argument);
        return std::nullopt;
    }
    return number_held(object);
}

}  // namespace pellacor::binding
