#include "python/named_value_classes.hpp"

#include <string>
#include <vector>

#include "binding/entry.hpp"
#include "binding/function_table.hpp"
#include "binding/named_values.hpp"
#include "python/process.hpp"

namespace pellacor::python {
namespace {

// ---- ECM and Channels ----

// The repr of an instance of the class of `which`: each class has its own,
// and no class can be derived from, so the instance is of that class.
template <ValueClass which>
PyObject* value_repr(PyObject* self) {
    const ValueClassInfo& info = value_class_info(which);
    std::uint16_t value = binding::number_held(self);
    for (const EnumMember& member : info.members) {
        if (member.value == value) {
            std::string text = std::string(info.name) + "." + std::string(member.name);
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
    }
    return PyUnicode_FromString("?");  // unreachable: values are only made from the members
}

reprfunc repr_of(ValueClass which) {
    static const auto reprs = binding::per_row<std::size(kValueClasses)>([](auto row) {
        return binding::entry<value_repr<static_cast<ValueClass>(decltype(row)::value)>>;
    });
    return reprs[static_cast<std::size_t>(which)];
}

PyObject* value_int(PyObject* self) { return PyLong_FromLong(binding::number_held(self)); }

// The class with one instance per member as class attributes.
PyObject* create_value_class(ValueClass which) {
    const ValueClassInfo& info = value_class_info(which);
    std::vector<binding::NamedValue> members;
    for (const EnumMember& member : info.members) members.push_back({member.name, member.value});
    return binding::create_named_values_class(info.name,
                                              {{Py_tp_repr, reinterpret_cast<void*>(repr_of(which))},
                                               {Py_nb_int, reinterpret_cast<void*>(value_int)}},
                                              members);
}

binding::NamedValuesClasses<ValueClass, std::size(kValueClasses)> value_classes() {
    return {process().value_classes, create_value_class};
}

// ---- The constants ----

// The class with the kind's constants of the catalogue as class attributes,
// each holding its index in the catalogue.
PyObject* create_constant_class(ConstantKind kind) {
    std::vector<binding::NamedValue> constants;
    for (std::size_t index : constants_of(kind)) {
        constants.push_back({kConstants[index].attribute, static_cast<std::uint16_t>(index)});
    }
    return binding::create_named_values_class(constant_class_name(kind), {}, constants);
}

binding::NamedValuesClasses<ConstantKind, kConstantKindCount> constant_classes() {
    return {process().constant_classes, create_constant_class};
}

}  // namespace

PyObject* value_class(ValueClass which) { return value_classes().get(which); }

std::optional<std::uint16_t> value_of(ValueClass which, PyObject* object, std::string_view argument) {
    return value_classes().number_of(which, object, argument);
}

PyObject* constant_class(ConstantKind kind) { return constant_classes().get(kind); }

std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument) {
    return constant_classes().number_of(kind, object, argument);
}

}  // namespace pellacor::python
