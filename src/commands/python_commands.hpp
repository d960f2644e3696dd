// The Python face of the command model: the class Command with its static
// constructors and class attributes, the variant classes Command_<Name>
// holding one command each, and the opaque record classes <Name>.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "binding/python.hpp"
#include "commands/command.hpp"

namespace pellacor::commands::python {

// The class Command, created with its variant classes on first use; borrowed
// reference, or null with an exception set.
PyObject* command_class();

// The names of a command's fields, in order: the parameters of its
// constructor and client method.
std::vector<std::string_view> field_names(const CommandSpec& spec);

// Converts one argument per field, in field order, into the fields of
// `command`: None leaves an optional field absent or puts in its default.
// False, with the first conversion error set, when an argument is refused.
bool convert_fields(std::span<PyObject* const> arguments, Command& command);

// The command held by an instance of Command (commands never change, so it
// needs no copy); null, with a TypeError naming `argument` set, for any
// other object.
const Command* command_in(PyObject* object, std::string_view argument);

// The protocol line of `command`, in a buffer that the next call reuses, in
// any thread: use it before Python code can run again. Nothing, with
// ValueError set, when a text holds a line feed or a carriage return.
std::optional<std::string_view> render_line(const Command& command);

}  // namespace pellacor::commands::python
