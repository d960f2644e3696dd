// Converting Python arguments to native values. Each conversion names the
// argument in its TypeError ("argument 'x': ..."); an OverflowError or a
// UnicodeEncodeError is raised as the interpreter made it. A TypeError or an
// OverflowError also carries a note that names the argument and what it
// takes (note_argument).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/python.hpp"
#include "integer_width.hpp"

namespace pellacor::binding {

using pellacor::IntegerWidth;

// An int, or an object with __index__, within the range of `width`.
std::optional<std::int64_t> to_integer(PyObject* object, IntegerWidth width, std::string_view argument);

// Exactly a bool, or a boolean scalar of numpy.
std::optional<bool> to_bool(PyObject* object, std::string_view argument);

// A str (subclasses included), as its UTF-8 form. The view lives as long as
// the object.
std::optional<std::string_view> to_text(PyObject* object, std::string_view argument);

// The same conversions with their common cases inline: an int that the
// interpreter keeps in one digit, True and False, a str of ASCII characters
// (which is its own UTF-8 form). Every other object, and every error, takes
// the functions above.
template <IntegerWidth width>
std::optional<std::int64_t> integer_argument(PyObject* object, std::string_view argument) {
    if (PyLong_CheckExact(object)) {
        auto* integer = reinterpret_cast<PyLongObject*>(object);
        if (PyUnstable_Long_IsCompact(integer)) {
            constexpr IntegerRange range = range_of(width);
            const std::int64_t value = PyUnstable_Long_CompactValue(integer);
            if (value >= range.min && value <= range.max) return value;
        }
    }
    return to_integer(object, width, argument);
}

inline std::optional<bool> bool_argument(PyObject* object, std::string_view argument) {
    if (object == Py_True) return true;
    if (object == Py_False) return false;
    return to_bool(object, argument);
}

inline std::optional<std::string_view> text_argument(PyObject* object, std::string_view argument) {
    if (PyUnicode_CheckExact(object) && PyUnicode_IS_ASCII(object)) {
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(object)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
    }
    return to_text(object, argument);
}

// A new int holding `value`.
PyObject* from_unsigned(std::uint64_t value);

}  // namespace pellacor::binding
