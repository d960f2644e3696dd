/*
 * Builds, on first request, one Python class per constant kind, with the kind's catalogue
 * constants as class attributes, and reads a constant's catalogue index back from an argument.
 * constant_class caches each class for the life of the process. constant_of accepts only instances
 * of exactly that class.
 */
#include "constants.hpp"

#include "binding/errors.hpp"
#include "binding/ref.hpp"
#include "binding/types.hpp"

namespace pellacor::python {
namespace {

using binding::Ref;

struct ConstantObject {
    // Catalogue index of this constant, so the Python object maps back to its name and
    // description.
    PyObject_HEAD
    std::uint16_t index;  // into kConstants
};

// Indexed by ConstantKind, so the order must match the enum.
constexpr std::string_view kClassNames[kConstantKindCount] = {
    "AudioFormatType",
    "PayloadType",
    "ToneType",
    "ConstantWithDescription",
};

// The class with the kind's constants of the catalogue as class attributes.
PyObject* create_constant_class(ConstantKind kind) {
    Ref type = Ref::steal(binding::create_type({.name = constant_class_name(kind), .basic_size = sizeof(ConstantObject)},
                                               {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)},
                                                {Py_tp_dealloc, reinterpret_cast<void*>(binding::dealloc_plain)}}));
    if (!type) return nullptr;
    auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
    for (std::size_t index = 0; index < kConstantCount; ++index) {
        if (kConstants[index].kind != kind) continue;
        Ref instance = Ref::steal(type_object->tp_alloc(type_object, 0));
        // An early return drops the half-built class held by the Ref.
        if (!instance) return nullptr;
        reinterpret_cast<ConstantObject*>(instance.get())->index = static_cast<std::uint16_t>(index);
        if (PyObject_SetAttrString(type.get(), kConstants[index].attribute.data(), instance.get()) < 0) {
            return nullptr;
        }
    }
    return type.release();
}

}  // namespace

std::string_view constant_class_name(ConstantKind kind) { return kClassNames[static_cast<std::size_t>(kind)]; }

PyObject* constant_class(ConstantKind kind) {
    // A failed creation leaves the slot null, so the next call tries again.
    static PyObject* classes[kConstantKindCount] = {};
    PyObject*& slot = classes[static_cast<std::size_t>(kind)];
    if (!slot) slot = create_constant_class(kind);
    return slot;
}

std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument) {
    PyObject* type = constant_class(kind);
    if (!type) return std::nullopt;
    // An exact type match, so a PayloadType PCMU is never accepted where an AudioFormatType PCMU
    // is expected.
    if (reinterpret_cast<PyObject*>(Py_TYPE(object)) != type) {
        binding::raise_wrong_type(object, constant_class_name(kind), argument);
        return std::nullopt;
    }
    return reinterpret_cast<ConstantObject*>(object)->index;
}

}  // namespace pellacor::python
