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

// A new int holding `value`.
PyObject* from_unsigned(std::uint64_t value);

}  // namespace pellacor::binding
