/*
 * Defines the Python classes ECM and Channels as heap types whose instances each hold one 16-bit
 * member number. Each class gets one instance per table member, set as a class attribute.
 * value_class creates each class once and caches it in a function-local array. value_of checks an
 * object's exact type against that class before reading its number. repr gives "Class.Member", and
 * int() gives the number.
 */
#include "value_classes.hpp"

#include <span>
#include <string>

#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "binding/ref.hpp"
#include "binding/types.hpp"

namespace pellacor::python {
namespace {

using binding::Ref;

// The Python object header comes first, then the number; basic_size is sizeof this struct, so each
// instance tp_alloc makes has room for value.
struct ValueObject {
    PyObject_HEAD
    std::uint16_t value;
};

struct ValueClassInfo {
    std::string_view name;
    std::span<const EnumMember> members;
};

constexpr ValueClassInfo kValueClasses[] = {
    {"ECM", kEcmMembers},
    {"Channels", kChannelsMembers},
};

// This relies on the order of ValueClass matching the rows of kValueClasses: Ecm is 0 and Channels
// is 1.
const ValueClassInfo& info_of(ValueClass which) { return kValueClasses[static_cast<std::size_t>(which)]; }

const ValueClassInfo& info_of(PyObject* object) {
    // Calling value_class here creates the ECM class if it does not exist yet. Every other type is
    // treated as Channels.
    return info_of(value_class(ValueClass::Ecm) == reinterpret_cast<PyObject*>(Py_TYPE(object))
                       ? ValueClass::Ecm
                       : ValueClass::Channels);
}

PyObject* value_repr(PyObject* self) {
    const ValueClassInfo& info = info_of(self);
    // For example, a Channels instance holding 2 gives "Channels.Stereo".
    std::uint16_t value = reinterpret_cast<ValueObject*>(self)->value;
    for (const EnumMember& member : info.members) {
        if (member.value == value) {
            std::string text = std::string(info.name) + "." + std::string(member.name);
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
    }
    return PyUnicode_FromString("?");  // unreachable: values are only made from the members
}

PyObject* value_int(PyObject* self) { return PyLong_FromLong(reinterpret_cast<ValueObject*>(self)->value); }

// The class with one instance per member as class attributes.
PyObject* create_value_class(const ValueClassInfo& info) {
    // The type is held by Ref, so each early return below drops it together with the instances
    // already attached.
    Ref type = Ref::steal(binding::create_type({.name = info.name, .basic_size = sizeof(ValueObject)},
                                               {{Py_tp_new, reinterpret_cast<void*>(binding::no_constructor)},
                                                {Py_tp_dealloc, reinterpret_cast<void*>(binding::dealloc_plain)},
                                                {Py_tp_repr, reinterpret_cast<void*>(binding::entry<value_repr>)},
                                                {Py_nb_int, reinterpret_cast<void*>(value_int)}}));
    if (!type) return nullptr;
    auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
    for (const EnumMember& member : info.members) {
        // tp_alloc of the new type with zero items makes one ValueObject, whose value is set on
        // the next line.
        Ref instance = Ref::steal(type_object->tp_alloc(type_object, 0));
        if (!instance) return nullptr;
        reinterpret_cast<ValueObject*>(instance.get())->value = member.value;
        // member.name.data() is used as a C string, which needs the names to be terminated string
        // literals, as the tables' are. The class attribute keeps its own reference, and the Ref
        // drops the loop's.
        if (PyObject_SetAttrString(type.get(), member.name.data(), instance.get()) < 0) return nullptr;
    }
    // The caller receives the only reference the code holds; value_class keeps it for the life of
    // the process.
    return type.release();
}

}  // namespace

PyObject* value_class(ValueClass which) {
    static PyObject* classes[std::size(kValueClasses)] = {};
    PyObject*& slot = classes[static_cast<std::size_t>(which)];
    if (!slot) slot = create_value_class(info_of(which));
    return slot;
}

std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument) {
    PyObject* type = value_class(which);
    if (!type) return std::nullopt;
    // Only an exact type match is accepted; anything else raises an error that names the class and
    // the argument.
    if (reinterpret_cast<PyObject*>(Py_TYPE(object)) != type) {
        binding::raise_wrong_type(object, info_of(which).name, argument);
        return std::nullopt;
    }
    return reinterpret_cast<ValueObject*>(object)->value;
}

}  // namespace pellacor::python
