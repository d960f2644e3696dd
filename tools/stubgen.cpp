// Writes the module's type stubs (PEP 561) from the command table, the value
// classes and the constants catalogue, so that the stubs cannot drift from
// what the module builds out of the same tables. The build runs it and
// installs its output as the stub-only package pellacor-stubs.
//
//   pellacor_stubgen <directory>      writes __init__.pyi, commands.pyi and
//                                     client.pyi into the directory
//   pellacor_stubgen --result-styles  prints the README's table of how each
//                                     convenience method reports a failed send
//   pellacor_stubgen --reference      prints docs/reference.md: every
//                                     constructor and method with its
//                                     parameters, as the stubs' docstrings say
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_surface.hpp"
#include "commands/command_surface.hpp"
#include "commands/command_table.hpp"
#include "constants.hpp"
#include "describe.hpp"
#include "reference.hpp"
#include "sum_as_string_surface.hpp"
#include "value_classes.hpp"

namespace pellacor::stubs {
namespace {

using commands::CommandRow;
using commands::Field;
using commands::FieldType;
using commands::kCommands;

constexpr std::string_view kHeader =
    "# Type stubs of the extension module pellacor, written from its command table\n"
    "# by tools/stubgen.cpp when the module is built. Do not edit.\n";

// Signatures longer than this are written one parameter a line.
constexpr std::size_t kLineLength = 100;

std::string parameter(std::string_view name, FieldType type, bool accepts_none) {
    std::string text = std::string(name) + ": " + std::string(argument_type(type));
    if (accepts_none) text += " | None";
    return text;
}

std::string parameter(const Field& field) { return parameter(field.name, field.type, field.accepts_none()); }

std::vector<std::string> client_constructor_signature() {
    std::vector<std::string> parameters = {"cls"};
    for (const client::ConstructorParameter& setting : client::kConstructorParameters) {
        parameters.push_back(parameter(setting.name, setting.type, setting.when_none != client::WhenNone::Refused));
    }
    return parameters;
}

std::vector<std::string> field_signature(const CommandRow& row) {
    std::vector<std::string> parameters;
    for (const Field& field : row.fields()) parameters.push_back(parameter(field));
    return parameters;
}

// The client's convenience method takes the fields, unless it takes them
// from the client.
std::vector<std::string> method_signature(const CommandRow& row) {
    std::vector<std::string> parameters = {"self"};
    if (row.method_arguments == commands::MethodArguments::Fields) {
        std::vector<std::string> fields = field_signature(row);
        parameters.insert(parameters.end(), fields.begin(), fields.end());
    }
    return parameters;
}

// ---- Docstrings ----

// "timeout: int, 0 to 4294967295; None gives 30000."
void add_parameter_lines(std::vector<std::string>& doc, const std::vector<ParameterFacts>& parameters) {
    if (!parameters.empty()) doc.emplace_back();
    for (const ParameterFacts& facts : parameters) {
        doc.push_back(facts.name + ": " + facts.type + ", " + facts.range + "; None " + facts.when_none + ".");
    }
}

std::vector<std::string> constructor_doc(const CommandRow& row) {
    std::vector<std::string> doc = {code(line_template(row))};
    add_parameter_lines(doc, field_parameters(row));
    return doc;
}

std::vector<std::string> method_doc(const CommandRow& row) {
    std::vector<std::string> doc = {
        "Sends `" + line_template(row) + "` with the next command tag; returns None.",
        "",
        "A failed send raises " + send_failure(row.on_send_failure, row.method) + ".",
    };
    if (std::string taken = fields_from_client(row); !taken.empty()) {
        doc.emplace_back();
        doc.push_back("Takes no arguments: " + taken + ".");
    } else {
        add_parameter_lines(doc, field_parameters(row));
    }
    return doc;
}

std::vector<std::string> client_constructor_doc() {
    std::vector<std::string> doc = {"A client of one server; `connect()` opens the connection."};
    add_parameter_lines(doc, client_constructor_parameters());
    return doc;
}

// Paragraphs, a blank line between each two: `texts`, then `more`.
template <typename Texts>
std::vector<std::string> paragraphs(const Texts& texts, std::initializer_list<std::string_view> more = {}) {
    std::vector<std::string> doc;
    auto add = [&](std::string_view text) {
        if (!doc.empty()) doc.emplace_back();
        doc.emplace_back(text);
    };
    for (std::string_view text : texts) add(text);
    for (std::string_view text : more) add(text);
    return doc;
}

// `Raises `OSError` "Failed to connect: ..." when the connection failed.`
std::string raises_line(const client::Raised& raised) {
    std::string line = "Raises " + code(raised.type);
    if (!raised.message.empty()) line += concat({" \"", raised.message, "\""});
    return line + concat({" when ", raised.when, "."});
}

std::vector<std::string> call_doc(const client::ClientCall& call) {
    std::vector<std::string> doc = {std::string(call.does)};
    if (std::string_view waits = call_waits(call); !waits.empty()) {
        doc.emplace_back();
        doc.emplace_back(waits);
    }
    add_parameter_lines(doc, call_parameters(call));
    std::vector<client::Raised> raises = call_raises(call);
    if (!raises.empty()) doc.emplace_back();
    for (const client::Raised& raised : raises) doc.push_back(raises_line(raised));
    return doc;
}

std::vector<std::string> sum_as_string_doc() {
    std::vector<std::string> doc = {std::string(kSumAsStringDoc)};
    add_parameter_lines(doc, sum_as_string_parameters());
    return doc;
}

// "`ECM.No` (0), `ECM.ECM64` (64), ..."
std::string numbered_members(const ValueClassInfo& info) {
    std::string members;
    for (const EnumMember& member : info.members) {
        members += (members.empty() ? "" : ", ") + code(std::string(info.name) + "." + std::string(member.name)) +
                   " (" + std::to_string(member.value) + ")";
    }
    return members;
}

std::vector<std::string> value_class_doc(const ValueClassInfo& info) {
    return {value_class_summary(info) + ": " + numbered_members(info) + ".",
            "",
            "These class attributes are its only values, and `int()` gives the number; the class has no "
            "constructor."};
}

std::vector<std::string> constant_class_doc(ConstantKind kind) {
    return {constant_class_summary(kind) + ".",
            "",
            "Its class attributes are its only values; the class has no constructor."};
}

// ---- Stub files ----

class Writer {
public:
    void line(std::string_view text = {}) {
        if (!text.empty()) out_.append(indent_, ' ').append(text);
        out_ += '\n';
    }

    void indent() { indent_ += 4; }
    void dedent() { indent_ -= 4; }

    // A docstring of the given lines, as the body of the line written last.
    void docstring(const std::vector<std::string>& lines) {
        indent();
        line("\"\"\"" + lines.front());
        for (std::size_t i = 1; i < lines.size(); ++i) line(lines[i]);
        line("\"\"\"");
        dedent();
    }

    // "def name(parameters) -> result: ...", wrapped when it is long; with a
    // docstring of the given lines as its body when there are any.
    void def(std::string_view name, const std::vector<std::string>& parameters, std::string_view result,
             const std::vector<std::string>& doc = {}) {
        std::string joined;
        for (const std::string& parameter : parameters) joined += (joined.empty() ? "" : ", ") + parameter;
        std::string tail = ") -> " + std::string(result) + (doc.empty() ? ": ..." : ":");
        std::string head = "def " + std::string(name) + "(";
        if (indent_ + head.size() + joined.size() + tail.size() <= kLineLength) {
            line(head + joined + tail);
        } else {
            line(head);
            indent();
            for (const std::string& parameter : parameters) line(parameter + ",");
            dedent();
            line(tail);
        }
        if (!doc.empty()) docstring(doc);
    }

    void final_class(std::string_view name, std::string_view base = {}) {
        std::string header = "class ";
        header += name;
        if (!base.empty()) header.append("(").append(base).append(")");
        line("@final");
        line(header + ":");
    }

    const std::string& text() const { return out_; }

private:
    std::string out_;
    std::size_t indent_ = 0;
};

// Command.<Name>, named Command_<Name> at run time.
void write_variant_class(Writer& out, const CommandRow& row) {
    const std::string record(row.keyword);
    const std::string variant = "Command." + record;
    out.final_class(record, "Command");
    out.indent();
    out.line("__match_args__ = (\"_0\",)");
    out.def("__new__", {"cls", "_0: " + record}, variant);
    out.line("@property");
    out.def("_0", {"self"}, record);
    out.def("__len__", {"self"}, "int");
    out.def("__getitem__", {"self", "idx: int", "/"}, record);
    out.dedent();
}

void write_command_class(Writer& out) {
    out.line("@disjoint_base");
    out.line("class Command:");
    out.docstring(paragraphs(commands::kCommandDoc, {commands::kLineBreaks, commands::kConversionErrors}));
    out.indent();
    out.def("__str__", {"self"}, "str");
    out.line();
    out.line("# The variant classes, one per command, named Command_<Name> at run time.");
    out.line("# In their bodies a bare record name is the module's record class below:");
    out.line("# class scopes do not nest.");
    for (const CommandRow& row : kCommands) write_variant_class(out, row);
    out.line();
    out.line("# The static constructors.");
    for (const CommandRow& row : kCommands) {
        out.line("@staticmethod");
        out.def(row.constructor, field_signature(row), "Command." + std::string(row.keyword), constructor_doc(row));
    }
    out.dedent();
}

// A class attribute, with what it is when that is said.
struct NamedValueDoc {
    std::string_view name;
    std::string doc = {};
};

// A class whose only instances are its class attributes.
void write_named_values_class(Writer& out, std::string_view name, const std::vector<std::string>& doc,
                              const std::vector<NamedValueDoc>& values, bool has_int) {
    out.line();
    out.final_class(name);
    out.docstring(doc);
    out.indent();
    for (const NamedValueDoc& value : values) {
        out.line(concat({value.name, ": Final[", name, "]"}));
        if (!value.doc.empty()) out.line(concat({"\"\"\"", value.doc, "\"\"\""}));
    }
    if (has_int) out.def("__int__", {"self"}, "int");
    out.dedent();
}

// A writer that has written the header of a stub file.
Writer stub_file() {
    Writer out;
    out.line(kHeader);
    return out;
}

// The root module and client each carry one.
void write_sum_as_string(Writer& out) {
    std::vector<std::string> parameters;
    for (const ParameterFacts& facts : sum_as_string_parameters()) parameters.push_back(facts.name + ": " + facts.type);
    out.def("sum_as_string", parameters, "str", sum_as_string_doc());
}

// One of the client's own calls, as a method or a property.
void write_client_call(Writer& out, const client::ClientCall& call) {
    std::vector<std::string> parameters = {"self"};
    for (const ParameterFacts& facts : call_parameters(call)) parameters.push_back(facts.name + ": " + facts.type);
    if (call.is_property) out.line("@property");
    out.def(call.name, parameters, call.result, call_doc(call));
}

std::string commands_stub() {
    Writer out = stub_file();
    out.line("from typing import Final, final, type_check_only");
    out.line();
    out.line("from typing_extensions import disjoint_base");
    out.line();
    out.line("__all__ = [\"Command\"]");
    out.line();
    write_command_class(out);
    out.line();
    out.line("# The record classes: opaque, reached only as a command's _0 or [0] and given");
    out.line("# back to Command.<Name>(record). No module names them at run time, so they");
    out.line("# serve annotations only.");
    for (const CommandRow& row : kCommands) {
        out.line();
        out.line("@final");
        out.line("@type_check_only");
        out.line("class " + std::string(row.keyword) + ": ...");
    }
    for (const ValueClassInfo& info : kValueClasses) {
        std::vector<NamedValueDoc> members;
        for (const EnumMember& member : info.members) members.push_back({member.name});
        write_named_values_class(out, info.name, value_class_doc(info), members, true);
    }
    for (std::size_t kind = 0; kind < kConstantKindCount; ++kind) {
        std::vector<NamedValueDoc> constants;
        for (std::size_t index : constants_of(static_cast<ConstantKind>(kind))) {
            const Constant& constant = kConstants[index];
            constants.push_back({constant.attribute, concat({constant.description, ". Written as ", code(constant.name),
                                                             " on the line."})});
        }
        write_named_values_class(out, kConstantClassNames[kind], constant_class_doc(static_cast<ConstantKind>(kind)),
                                 constants, false);
    }
    return out.text();
}

std::string client_stub() {
    Writer out = stub_file();
    out.line("from typing import final");
    out.line();
    std::vector<std::string_view> names = {"Command"};
    for (const ValueClassInfo& info : kValueClasses) names.push_back(info.name);
    names.insert(names.end(), std::begin(kConstantClassNames), std::end(kConstantClassNames));
    std::ranges::sort(names);
    std::string imports = "from .commands import ";
    for (std::string_view name : names) imports.append(name).append(name == names.back() ? "" : ", ");
    out.line(imports);
    out.line();
    out.line("__all__ = [\"PellacorClient\", \"sum_as_string\"]");
    out.line();
    out.final_class("PellacorClient");
    out.docstring(paragraphs(client::kClientDoc, {client::kSendWaits, commands::kConversionErrors}));
    out.indent();
    out.def("__new__", client_constructor_signature(), "PellacorClient", client_constructor_doc());
    for (const client::ClientCall& call : client::kClientCalls) {
        if (!call.listed_last) write_client_call(out, call);
    }
    for (commands::CommandId id : client::kMethodOrder) {
        const CommandRow& row = kCommands[id];
        out.def(row.method, method_signature(row), "None", method_doc(row));
    }
    for (const client::ClientCall& call : client::kClientCalls) {
        if (call.listed_last) write_client_call(out, call);
    }
    out.dedent();
    out.line();
    out.line("class PanicException(BaseException):");
    out.docstring(paragraphs(client::kPanicExceptionDoc));
    out.line();
    write_sum_as_string(out);
    return out.text();
}

std::string root_stub() {
    Writer out = stub_file();
    out.line("from . import client as client, commands as commands");
    out.line();
    out.line("__all__ = [\"sum_as_string\", \"client\", \"commands\"]");
    out.line();
    write_sum_as_string(out);
    return out.text();
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) std::cerr << "pellacor_stubgen: cannot write " << path << "\n";
    return static_cast<bool>(file);
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pellacor_stubgen <directory> | --result-styles | --reference\n";
        return 2;
    }
    std::string_view argument = argv[1];
    if (argument == "--result-styles" || argument == "--reference") {
        std::cout << (argument == "--reference" ? reference() : result_styles_table());
        return std::cout.flush() ? 0 : 1;
    }
    std::filesystem::path directory(argument);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::cerr << "pellacor_stubgen: cannot make " << directory << ": " << error.message() << "\n";
        return 1;
    }
    bool written = write_file(directory / "__init__.pyi", root_stub()) &&
                   write_file(directory / "commands.pyi", commands_stub()) &&
                   write_file(directory / "client.pyi", client_stub());
    return written ? 0 : 1;
}

}  // namespace
}  // namespace pellacor::stubs

int main(int argc, char** argv) { return pellacor::stubs::run(argc, argv); }
