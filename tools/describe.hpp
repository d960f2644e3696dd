// What a user reads about each constructor, method and class, taken from
// the command table, the value and constants tables and the client's
// declaration: each parameter's Python type, its range and what None does,
// the line a command renders, how a convenience method reports a failed
// send, and what the client's own calls raise. The stub writer puts it into
// the stubs as docstrings and into the Markdown reference.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_surface.hpp"
#include "commands/command_table.hpp"
#include "constants.hpp"
#include "value_classes.hpp"

namespace pellacor::stubs {

// The parts, one after the other. (GCC 12 at -O3 warns wrongly of an
// overlapping copy in "literal" + std::string.)
std::string concat(std::initializer_list<std::string_view> parts);

// "`text`": code in Markdown.
std::string code(std::string_view text);

// The Python type that a field's argument must have: "int", "str", "ECM".
std::string_view argument_type(commands::FieldType type);

struct ParameterFacts {
    std::string name;
    std::string type;       // as argument_type
    std::string range;      // "0 to 255", "`True` or `False`"
    std::string when_none;  // "is refused", "gives 30000", "leaves `Reason` out"
};

// The parameters of the static constructor, which the convenience method
// shares unless it takes the fields from the client.
std::vector<ParameterFacts> field_parameters(const commands::CommandRow& row);

// The parameters of PellacorClient's constructor.
std::vector<ParameterFacts> client_constructor_parameters();

// The parameter of one of the client's own calls, or none.
std::vector<ParameterFacts> call_parameters(const client::ClientCall& call);

// What one of the client's own calls raises: its own errors, then, for a
// call that sends, the sender's.
std::vector<client::Raised> call_raises(const client::ClientCall& call);

// How one of the client's own calls waits for the system; empty when it
// does not.
std::string_view call_waits(const client::ClientCall& call);

// The parameters of sum_as_string.
std::vector<ParameterFacts> sum_as_string_parameters();

// "Fax error-correction mode, written on the line as its number"
std::string value_class_summary(const ValueClassInfo& info);

// "RTP audio payload type, written on the line as its name text"
std::string constant_class_summary(ConstantKind kind);

// "CallClear <resource_id> [Reason=<reason>]": brackets mark what None
// leaves out.
std::string line_template(const commands::CommandRow& row);

// For a method that takes the fields from the client: what it puts in each,
// "`username` is the client's user name, ...". Empty for the others.
std::string fields_from_client(const commands::CommandRow& row);

// What the caller of a convenience method of `style` gets on a failed send,
// with `method` in the message of the style that names it.
std::string send_failure(commands::ResultStyle style, std::string_view method);

}  // namespace pellacor::stubs
