#include "reference.hpp"

#include <string_view>
#include <vector>

#include "client/client_surface.hpp"
#include "commands/command_surface.hpp"
#include "commands/command_table.hpp"
#include "constants.hpp"
#include "describe.hpp"
#include "sum_as_string_surface.hpp"
#include "value_classes.hpp"

namespace pellacor::stubs {
namespace {

using commands::CommandRow;
using commands::kCommands;

constexpr std::string_view kIntroduction = R"(# Reference

<!-- Written by pellacor_stubgen --reference from the command table; scripts/typecheck.sh fails when it differs. Do not edit. -->

Every constructor, method and function of `pellacor` with its parameters
and what it raises, written from the command table
(`src/commands/command_table.hpp`), the value and constants tables and the
client's declaration (`src/client/client_surface.hpp`). The type stubs carry
the same text as docstrings, which an IDE shows on hover.

Every parameter must be passed, by position or by keyword. The column None
says what `None` does: it gives the value written in its place, leaves an
option out of the line, or is refused with `TypeError`.
)";

constexpr std::string_view kCommandsIntroduction = R"(Each command, in command order: the line that it renders (in brackets, what
`None` leaves out), its static constructor, which returns an instance of its
variant class, and the client's convenience method, which sends the line
with the next command tag, as `send_raw_command()` sends, and returns
`None`. Both take the parameters in the table of the command, unless the
method says otherwise.
)";

// "name(a, b)"
std::string call(std::string_view name, const std::vector<ParameterFacts>& parameters) {
    std::string text = std::string(name) + "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) text += (i > 0 ? ", " : "") + parameters[i].name;
    return text + ")";
}

std::string parameter_table(const std::vector<ParameterFacts>& parameters) {
    if (parameters.empty()) return "No parameters.\n";
    std::string table = "| Parameter | Type | Range | None |\n|---|---|---|---|\n";
    for (const ParameterFacts& facts : parameters) {
        table += "| " + code(facts.name) + " | " + code(facts.type) + " | " + facts.range + " | " + facts.when_none +
                 " |\n";
    }
    return table;
}

// Paragraphs, each followed by a blank line.
template <typename Texts>
std::string paragraphs(const Texts& texts) {
    std::string text;
    for (std::string_view paragraph : texts) text.append(paragraph).append("\n\n");
    return text;
}

std::string raises_table(const std::vector<client::Raised>& raises) {
    std::string table = "| Raises | Message | When |\n|---|---|---|\n";
    for (const client::Raised& raised : raises) {
        std::string message = raised.message.empty() ? "the interpreter's" : code(raised.message);
        table += concat({"| ", code(raised.type), " | ", message, " | ", raised.when, " |\n"});
    }
    return table;
}

// "### connect()", what it does, how it waits, its parameter, what it raises.
std::string call_section(const client::ClientCall& client_call) {
    std::vector<ParameterFacts> parameters = call_parameters(client_call);
    std::string heading = client_call.is_property ? std::string(client_call.name) : call(client_call.name, parameters);
    std::string section = "\n### " + heading + "\n\n" + std::string(client_call.does) + "\n\n";
    if (client_call.sends) {
        section += "It waits for the socket as every send does (above).\n\n";
    } else if (!client_call.waits.empty()) {
        section.append(client_call.waits).append("\n\n");
    }
    if (!parameters.empty()) section += parameter_table(parameters) + "\n";
    std::vector<client::Raised> raises = call_raises(client_call);
    if (!raises.empty()) section += raises_table(raises) + "\n";
    section.pop_back();  // one blank line before the next heading, as everywhere
    return section;
}

std::string client_section() {
    std::vector<ParameterFacts> parameters = client_constructor_parameters();
    std::string section = "\n## PellacorClient\n\n" + code("client." + call("PellacorClient", parameters)) +
                          "\n\n" + paragraphs(client::kClientDoc) + std::string(client::kSendWaits) + "\n\n" +
                          parameter_table(parameters);
    for (const client::ClientCall& client_call : client::kClientCalls) section += call_section(client_call);
    section += "\n### PanicException\n\n" + paragraphs(client::kPanicExceptionDoc);
    section.pop_back();
    return section;
}

std::string sum_as_string_section() {
    std::vector<ParameterFacts> parameters = sum_as_string_parameters();
    return "\n## sum_as_string\n\n" + code("pellacor." + call("sum_as_string", parameters)) + ", also " +
           code("client." + call("sum_as_string", parameters)) + ". " + std::string(kSumAsStringDoc) + "\n\n" +
           parameter_table(parameters);
}

std::string command_section(const CommandRow& row) {
    std::vector<ParameterFacts> parameters = field_parameters(row);
    std::string taken = fields_from_client(row);
    std::string method = taken.empty() ? call(row.method, parameters) : std::string(row.method) + "()";
    std::string section = "\n### " + std::string(row.keyword) + "\n\n";
    section += "- Line: " + code(line_template(row)) + "\n";
    section += "- " + code("Command." + call(row.constructor, parameters)) + " returns " +
               code("Command." + std::string(row.keyword)) + ".\n";
    section += "- " + code("PellacorClient." + method) + ": a failed send raises " +
               send_failure(row.on_send_failure, row.method) + ".";
    if (!taken.empty()) section += " It takes no arguments: " + taken + ".";
    return section + "\n\n" + parameter_table(parameters);
}

// Each constants class: its attributes, what each writes on the line and what
// it is.
std::string constants_tables() {
    std::string tables;
    for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
        tables += concat({"\n### ", kConstantClassNames[kind], "\n\n| Attribute | On the line | What it is |\n|---|---|---|\n"});
        for (std::size_t index : constants_of(static_cast<ConstantKind>(kind))) {
            const Constant& constant = kConstants[index];
            tables += concat({"| ", code(constant.attribute), " | ", code(constant.name), " | ", constant.description,
                              " |\n"});
        }
    }
    return tables;
}

// "`ECM.No` (0), ..." or "`Speed2400` (`2400`), ...": the attributes and
// what each writes on the line.
std::string values_section() {
    std::string section = "\n## Value classes and constants\n\n"
                          "The attributes of each class, the only values that its parameters take, with\n"
                          "what each writes on the line where that is not its name. No class has a\n"
                          "constructor.\n\n"
                          "| Class | What it is | Attributes |\n|---|---|---|\n";
    for (const ValueClassInfo& info : kValueClasses) {
        std::string members;
        for (const EnumMember& member : info.members) {
            members += (members.empty() ? "" : ", ") + code(member.name) + " (" + std::to_string(member.value) + ")";
        }
        section += "| " + code(info.name) + " | " + value_class_summary(info) + " | " + members + " |\n";
    }
    for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
        std::string constants;
        for (std::size_t index : constants_of(static_cast<ConstantKind>(kind))) {
            const Constant& constant = kConstants[index];
            constants += (constants.empty() ? "" : ", ") + code(constant.attribute);
            if (constant.name != constant.attribute) constants += " (" + code(constant.name) + ")";
        }
        section += "| " + code(kConstantClassNames[kind]) + " | " +
                   constant_class_summary(static_cast<ConstantKind>(kind)) + " | " + constants + " |\n";
    }
    return section + constants_tables();
}

}  // namespace

std::string result_styles_table() {
    using commands::ResultStyle;
    std::string table = "| What the caller gets | Methods, in command order |\n|---|---|\n";
    for (ResultStyle style : {ResultStyle::FatalFixedText, ResultStyle::FatalMethodName, ResultStyle::PassedThrough}) {
        std::string methods;
        for (const CommandRow& row : kCommands) {
            if (row.on_send_failure != style) continue;
            methods += (methods.empty() ? "`" : ", `") + std::string(row.method) + "`";
        }
        table += "| " + send_failure(style, "<method>") + " | " + methods + " |\n";
    }
    return table;
}

std::string reference() {
    std::string text(kIntroduction);
    text += concat({"\n", commands::kConversionErrors, "\n\n", commands::kLineBreaks, "\n"});
    text += client_section();
    text += sum_as_string_section();
    text += "\n## Commands\n\n" + code("commands.Command") + "\n\n" + paragraphs(commands::kCommandDoc);
    text += kCommandsIntroduction;
    for (const CommandRow& row : kCommands) text += command_section(row);
    text += values_section();
    return text;
}

}  // namespace pellacor::stubs
