#include "python_constants.hpp"

#include "binding/named_values.hpp"

namespace pellacor::python {
namespace {

// The class with the kind's constants of the catalogue as class attributes,
// each holding its index in the catalogue.
PyObject* create_constant_class(ConstantKind kind) {
    std::vector<binding::NamedValue> constants;
    for (std::size_t index = 0; index < kConstantCount; ++index) {
        if (kConstants[index].kind == kind) {
            constants.push_back({kConstants[index].attribute, static_cast<std::uint16_t>(index)});
        }
    }
    return binding::create_named_values_class(constant_class_name(kind), {}, constants);
}

}  // namespace

PyObject* constant_class(ConstantKind kind) {
    static PyObject* classes[kConstantKindCount] = {};
    PyObject*& slot = classes[static_cast<std::size_t>(kind)];
    if (!slot) slot = create_constant_class(kind);
    return slot;
}

std::optional<std::uint16_t> constant_of(ConstantKind kind, PyObject* object, std::string_view argument) {
    PyObject* type = constant_class(kind);
    if (!type) return std::nullopt;
    return binding::number_of(type, object, argument);
}

}  // namespace pellacor::python
