/*
 * Makes the Python classes of the value types in value_classes.hpp and reads member numbers back
 * from their instances. Each class is created on first use and cached in made_classes. The members
 * of the table go to create_named_values_class, with a repr and an int conversion added as slots.
 * value_of makes the class if needed, then has binding::number_of check the object against it.
 */
#include "python_value_classes.hpp"

#include <string>

#include "binding/entry.hpp"
#include "binding/named_values.hpp"

namespace pellacor::python {
namespace {

// The array is indexed by ValueClass. A slot stays null until creation succeeds, so a failed
// creation is tried again on the next call.
PyObject* made_classes[std::size(kValueClasses)] = {};  // each made once, on first use

// The class of an instance was made already: asking for it makes nothing.
const ValueClassInfo& info_of(PyObject* object) {
    // The slot is read directly rather than through value_class, so no class is created here. Any
    // type other than the ECM class is taken as Channels.
    PyObject* ecm = made_classes[static_cast<std::size_t>(ValueClass::Ecm)];
    return value_class_info(ecm == reinterpret_cast<PyObject*>(Py_TYPE(object)) ? ValueClass::Ecm : ValueClass::Channels);
}

PyObject* value_repr(PyObject* self) {
    const ValueClassInfo& info = info_of(self);
    std::uint16_t value = binding::number_held(self);
    // This is a linear search of the table. For example, an ECM instance holding 128 gives
    // "ECM.ECM128".
    for (const EnumMember& member : info.members) {
        if (member.value == value) {
            std::string text = std::string(info.name) + "." + std::string(member.name);
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
    }
    return PyUnicode_FromString("?");  // unreachable: values are only made from the members
}

// For example, int() of ECM.ECM64 gives 64.
PyObject* value_int(PyObject* self) { return PyLong_FromLong(binding::number_held(self)); }

// The class with one instance per member as class attributes.
PyObject* create_value_class(const ValueClassInfo& info) {
    std::vector<binding::NamedValue> members;
    for (const EnumMember& member : info.members) members.push_back({member.name, member.value});
    return binding::create_named_values_class(info.name,
                                              {{Py_tp_repr, reinterpret_cast<void*>(binding::entry<value_repr>)},
                                               {Py_nb_int, reinterpret_cast<void*>(value_int)}},
                                              members);
}

}  // namespace

PyObject* value_class(ValueClass which) {
    PyObject*& slot = made_classes[static_cast<std::size_t>(which)];
    // A null result from creation is left in the slot and returned.
    if (!slot) slot = create_value_class(value_class_info(which));
    return slot;
}

std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument) {
    PyObject* type = value_class(which);
    // A null class returns nothing, and the error comes from the failed creation.
    if (!type) return std::nullopt;
    return binding::number_of(type, object, argument);
}

}  // namespace pellacor::python
