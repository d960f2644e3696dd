/*
 * Turns rows of the command, value, constants and client tables into the short texts that the stub
 * writer and the reference put together. Helpers in the unnamed namespace map a field type to its
 * range text, and a field's placement to what None does and to its placeholder on the line. The
 * exported functions gather these texts into ParameterFacts, one per field or parameter, in table
 * order. Nothing here keeps state: each function reads only its arguments and the static tables,
 * so the functions can be called in any order.
 */
#include "describe.hpp"

#include "messages.hpp"
#include "sum_as_string_surface.hpp"

namespace pellacor::stubs {
namespace {

using commands::CommandRow;
using commands::Field;
using commands::FieldType;
using commands::Placement;

std::string integer_range(IntegerWidth width) {
    // A width whose range runs from 0 to 255 gives "0 to 255".
    IntegerRange range = range_of(width);
    return std::to_string(range.min) + " to " + std::to_string(range.max);
}

// "`ECM.No`, `ECM.ECM64`, ..."
std::string members_of(const ValueClassInfo& info) {
    std::string members;
    for (const EnumMember& member : info.members) {
        // The separator goes in only once a member is already there, so a class with one member
        // gets no comma. Each name is qualified with its class name.
        members += (members.empty() ? "" : ", ") + code(std::string(info.name) + "." + std::string(member.name));
    }
    return members;
}

// The checks run in this order and the first match wins. A type that none of them claims gets the
// line-break rule.
std::string range_of_type(FieldType type) {
    if (auto width = commands::integer_width(type)) return integer_range(*width);
    if (auto which = commands::value_class_of(type)) return members_of(value_class_info(*which));
    if (auto kind = commands::constant_kind(type)) return "any attribute of " + code(constant_class_name(*kind));
    if (type == FieldType::Bool) return "`True` or `False`";
    return "no line feed or carriage return";
}

std::string when_none(const Field& field) {
    // An explicit when_none value wins over the placement; for example, 30000 gives "gives 30000".
    if (field.when_none) return "gives " + std::to_string(*field.when_none);
    switch (field.placement) {
        case Placement::Option: return "leaves " + code(field.key) + " out";
        case Placement::Trailing: return "leaves the value out";
        case Placement::Positional:
        case Placement::Keyed: break;
    }
    // Positional and Keyed fields without a value refuse None. This return also covers a placement
    // outside the listed enumerators.
    return "is refused";
}

std::string when_none(const client::ConstructorParameter& parameter) {
    switch (parameter.when_none) {
        case client::WhenNone::Refused: return "is refused";
        case client::WhenNone::Number: return "gives " + std::to_string(parameter.number);
        case client::WhenNone::Text: return "gives " + code(parameter.text);
        case client::WhenNone::DefaultPassword: return "gives the module's default password, a build setting";
    }
    // The empty text is returned only for a WhenNone value outside the four cases.
    return {};
}

std::string range_of_setting(const client::ConstructorParameter& parameter) {
    // A nonempty `takes` replaces the range that would come from the type. Text settings read "any
    // text" rather than the line-break rule that text fields get.
    if (!parameter.takes.empty()) return std::string(parameter.takes);
    if (parameter.type == FieldType::Text) return "any text";
    return range_of_type(parameter.type);
}

// What a field contributes to the line template.
std::string placeholder(const Field& field) {
    std::string value = concat({"<", field.name, ">"});
    switch (field.placement) {
        case Placement::Positional: return value;
        case Placement::Keyed: return concat({field.key, "=", value});
        case Placement::Option:
            // An Option with a when_none value is not bracketed, because None still writes a
            // value: key Reason and field reason give "Reason=<reason>", otherwise
            // "[Reason=<reason>]".
            return field.when_none ? concat({field.key, "=", value}) : concat({"[", field.key, "=", value, "]"});
        case Placement::Trailing: return concat({"[", value, "]"});
    }
    return value;
}

std::string from_client(const Field& field) {
    switch (field.from_client) {
        case commands::FromClient::Username: return "is the client's user name";
        case commands::FromClient::Password: return "is the client's password";
        case commands::FromClient::Nothing: break;
    }
    // Fields with no client source report their None value, or else that they are left out.
    return field.when_none ? "is " + std::to_string(*field.when_none) : "is left out";
}

}  // namespace

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    // Parts are joined with no separator.
    for (std::string_view part : parts) text.append(part);
    return text;
}

std::string code(std::string_view text) { return concat({"`", text, "`"}); }

std::string_view argument_type(FieldType type) {
    // The checks follow the same order as range_of_type, so a field's type and its range always
    // describe the same case.
    if (commands::integer_width(type)) return "int";
    if (auto which = commands::value_class_of(type)) return value_class_info(*which).name;
    if (auto kind = commands::constant_kind(type)) return constant_class_name(*kind);
    return type == FieldType::Bool ? "bool" : "str";
}

std::vector<ParameterFacts> field_parameters(const CommandRow& row) {
    std::vector<ParameterFacts> parameters;
    for (const Field& field : row.fields()) {
        // One entry per field, in the row's field order.
        parameters.push_back({std::string(field.name), std::string(argument_type(field.type)),
                              range_of_type(field.type), when_none(field)});
    }
    return parameters;
}

std::vector<ParameterFacts> client_constructor_parameters() {
    std::vector<ParameterFacts> parameters;
    for (const client::ConstructorParameter& parameter : client::kConstructorParameters) {
        parameters.push_back({std::string(parameter.name), std::string(argument_type(parameter.type)),
                              range_of_setting(parameter), when_none(parameter)});
    }
    return parameters;
}

std::vector<ParameterFacts> call_parameters(const client::ClientCall& call) {
    // An empty parameter name means the call takes no arguments. A call's single parameter always
    // refuses None.
    if (call.parameter.empty()) return {};
    return {{std::string(call.parameter), std::string(call.parameter_type), std::string(call.parameter_takes),
             "is refused"}};
}

std::vector<client::Raised> call_raises(const client::ClientCall& call) {
    // The call's table entries are copied into a vector so that the sender's errors can be
    // appended without touching the table.
    std::vector<client::Raised> raises(call.raises.begin(), call.raises.end());
    if (call.sends) raises.insert(raises.end(), std::begin(client::kSenderRaises), std::end(client::kSenderRaises));
    return raises;
}

// A call that sends always reports the shared send wait and ignores its own waits text.
std::string_view call_waits(const client::ClientCall& call) { return call.sends ? client::kSendWaits : call.waits; }

std::vector<ParameterFacts> sum_as_string_parameters() {
    std::vector<ParameterFacts> parameters;
    for (std::string_view name : kSumAsStringParameters) {
        // Every parameter shares the one width and refuses None.
        parameters.push_back({std::string(name), "int", integer_range(kSumAsStringWidth), "is refused"});
    }
    return parameters;
}

std::string value_class_summary(const ValueClassInfo& info) {
    return std::string(info.description) + ", written on the line as its number";
}

std::string constant_class_summary(ConstantKind kind) {
    // The descriptions are indexed by the enumerator's value, so that array has to follow
    // ConstantKind's order.
    return std::string(kConstantClassDescriptions[static_cast<std::size_t>(kind)]) +
           ", written on the line as its name text";
}

std::string line_template(const CommandRow& row) {
    std::string line(row.keyword);
    // The keyword comes first, then each field's placeholder after a single space.
    for (const Field& field : row.fields()) line.append(" ").append(placeholder(field));
    return line;
}

std::string fields_from_client(const CommandRow& row) {
    // Only ClientCredentials rows produce text. Callers test for the empty string to choose
    // between taking no arguments and listing the fields.
    if (row.method_arguments != commands::MethodArguments::ClientCredentials) return {};
    std::string text;
    for (const Field& field : row.fields()) {
        text += (text.empty() ? "" : ", ") + code(field.name) + " " + from_client(field);
    }
    return text;
}

std::string send_failure(commands::ResultStyle style, std::string_view method) {
    switch (style) {
        case commands::ResultStyle::FatalFixedText:
            return concat({"`client.PanicException` whose message starts \"", messages::kPanicFixedText, "\""});
        case commands::ResultStyle::FatalMethodName:
            // The method name comes right before kMethodFailed; the reference passes "<method>" to
            // show the general form.
            return concat({"`client.PanicException` whose message starts \"", method, messages::kMethodFailed, "\""});
        case commands::ResultStyle::PassedThrough: break;
    }
    // Reached for PassedThrough and for any style outside the listed cases.
    return "the sender's own `RuntimeError` or `OSError`";
}

}  // namespace pellacor::stubs
