#include "python_constants.hpp"

#include <vector>

#include "binding/named_values.hpp"

namespace pellacor::python {
namespace {

// The class with the kind's constants of the catalogue as class attributes,
// each holding its index in the catalogue.
PyObject* create_constant_class(ConstantKind kind) {
    std::vector<binding::NamedValue> constants;
    for (std::size_t index : constants_of(kind)) {
        constants.push_back({kConstants[index].attribute, static_cast<std::uint16_t>(index)});
    }
    return binding::create_named_values_class(constant_class_name(kind), {}, constants);
}

binding::NamedValuesClasses<ConstantKind, kConstantKindCount> classes(create_constant_class);

}  // namespace

PyObject* constant_class(ConstantKind kind) { return classes.get(kind); }

std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument) {
    return classes.number_of(kind, object, argument);
}

}  // namespace pellacor::python
