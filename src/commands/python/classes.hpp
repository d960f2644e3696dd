// The Python face of the command model: the class Command with its static
// constructors and class attributes, the variant classes Command_<Name>
// holding one command each, and the opaque record classes <Name>.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/python.hpp"
#include "commands/command.hpp"
#include "commands/render.hpp"

namespace pellacor::commands::python {

// The class Command, created with its variant classes on first use; borrowed
// reference, or null with an exception set.
PyObject* command_class();

// The names of a command's fields, in order: the parameters of its
// constructor and client method.
std::vector<std::string_view> field_names(const CommandRow& row);

// The command held by an instance of Command (commands never change, so it
// needs no copy), valid while the object lives; nothing, with a TypeError
// naming `argument` set, for any other object.
std::optional<CommandView> command_in(PyObject* object, std::string_view argument);

// The buffer of the lines of every thread, emptied, guarded by the
// interpreter lock: use what it holds before Python code can run again.
std::string& line_buffer();

// The protocol line of a command, in line_buffer(), with room for kTagRoom
// bytes more after it: the sender frames it there. Null, with ValueError
// set, when a text holds a line feed or a carriage return.
std::string* render_line(CommandView command);

template <CommandId row>
std::string* render_line(const Draft& draft);

// ---- Details of the templates ----

std::nullptr_t raise_refusal(const LineBreak& refusal);

template <CommandId row>
std::string* render_line(const Draft& draft) {
    std::string& line = line_buffer();
    if (auto refused = append_line<row>(draft, line, kTagRoom)) return raise_refusal(*refused);
    return &line;
}

}  // namespace pellacor::commands::python
