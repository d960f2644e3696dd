// Python arguments into the fields of a draft, made for each row from the
// table at compile time: each field's conversion, its None rule and its
// place in the record are constants of its own code.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "binding/convert.hpp"
#include "binding/python.hpp"
#include "commands/command.hpp"
#include "python/named_value_classes.hpp"

namespace pellacor::commands::python {

template <CommandId row, std::size_t index>
inline constexpr Field kFieldOf = kCommands[row].fields()[index];

// What None stands for in field `index`: its default, or nothing.
template <CommandId row, std::size_t index>
void store_none(Draft& draft) {
    constexpr Field field = kFieldOf<row, index>;
    static_assert(field.accepts_none());
    if constexpr (field.when_none.has_value()) draft.set_number<row, index>(*field.when_none);
}

// The number that stands for an argument of a field that is not text.
template <FieldType type>
std::optional<std::int64_t> number_argument(PyObject* argument, std::string_view name) {
    if constexpr (type == FieldType::Bool) {
        auto truth = binding::bool_argument(argument, name);
        if (!truth) return std::nullopt;
        return *truth ? 1 : 0;
    } else if constexpr (value_class_of(type).has_value()) {
        auto number = pellacor::python::value_of(*value_class_of(type), argument, name);
        if (!number) return std::nullopt;
        return *number;
    } else if constexpr (constant_kind(type).has_value()) {
        auto index = pellacor::python::constant_of(*constant_kind(type), argument, name);
        if (!index) return std::nullopt;
        return *index;
    } else {
        return binding::integer_argument<*integer_width(type)>(argument, name);
    }
}

template <CommandId row, std::size_t index>
bool convert_field(PyObject* argument, Draft& draft) {
    constexpr Field field = kFieldOf<row, index>;
    if constexpr (field.accepts_none()) {
        if (argument == Py_None) {
            store_none<row, index>(draft);
            return true;
        }
    }
    if constexpr (field.type == FieldType::Text) {
        auto text = binding::text_argument(argument, field.name);
        if (text) draft.set_text<row, index>(*text);
        return text.has_value();
    } else {
        auto number = number_argument<field.type>(argument, field.name);
        if (number) draft.set_number<row, index>(*number);
        return number.has_value();
    }
}

// Converts one argument per field, in field order, into `draft`: None leaves
// an optional field absent or puts in its default. False, with the first
// conversion error set, when an argument is refused. The draft's texts are
// views into the arguments.
template <CommandId row>
bool convert_fields(std::span<PyObject* const> arguments, Draft& draft) {
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return (convert_field<row, index>(arguments[index], draft) && ...);
    }(std::make_index_sequence<kCommands[row].field_count>{});
}

}  // namespace pellacor::commands::python
