// Raising Python exceptions from native code. Every function that can fail
// reports it the C API way: a null or false result with the exception set.
#pragma once

#include <optional>
#include <string_view>

#include "binding/python.hpp"
#include "integer_width.hpp"

namespace pellacor::binding {

// Sets `type` with `message` and returns null, for `return raise(...);`.
std::nullptr_t raise(PyObject* type, std::string_view message);

// "'<type of object>' object cannot be converted to '<expected>'" as a
// TypeError naming `argument`, with the note of note_argument.
std::nullptr_t raise_wrong_type(PyObject* object, std::string_view expected, std::string_view argument);

// Adds a note (PEP 678) to the pending exception of a conversion when it is a
// TypeError or an OverflowError, which the traceback shows under the
// message: "argument '<argument>': expects an int in 0 to 255" (`expected`
// names a Python type, `range` is an int's), or, with the int `value` that
// lies outside the range, "argument 'privacy': 300 is not in 0 to 255". The
// exception's type, message and args stay as they are; any other pending
// exception is left alone, and so is one that refuses the note.
[[gnu::cold]] void note_argument(std::string_view argument, std::string_view expected,
                                 std::optional<IntegerRange> range = std::nullopt, PyObject* value = nullptr) noexcept;

// When the pending exception is a TypeError, replaces it with a TypeError
// whose message is "argument '<argument>': " and the old message. Any other
// pending exception stays as it is.
void prefix_type_error(std::string_view argument);

// The short name of a class ("float", "ResourceDelete"), without the module.
std::string_view class_name(PyTypeObject* type);

// The short name of an object's class.
inline std::string_view type_name(PyObject* object) { return class_name(Py_TYPE(object)); }

}  // namespace pellacor::binding
