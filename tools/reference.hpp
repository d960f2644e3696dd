// Markdown written from the command table: the README's table of result
// styles, and the reference of every class, constructor, method and
// function (docs/reference.md).
#pragma once

#include <string>

namespace pellacor::stubs {

// Each result style with every convenience method that has it, in command
// order.
std::string result_styles_table();

// docs/reference.md.
std::string reference();

}  // namespace pellacor::stubs
