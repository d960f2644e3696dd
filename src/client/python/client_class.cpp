#include "client/python/client_class.hpp"

#include <array>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/borrow.hpp"
#include "binding/convert.hpp"
#include "binding/entry.hpp"
#include "binding/errors.hpp"
#include "binding/function_table.hpp"
#include "binding/panic.hpp"
#include "binding/ref.hpp"
#include "binding/types.hpp"
#include "client/client.hpp"
#include "client/client_surface.hpp"
#include "client/default_password.hpp"
#include "client/output.hpp"
#include "client/python/interpreter_wait.hpp"
#include "commands/python/classes.hpp"
#include "commands/python/fields.hpp"
#include "commands/python/functions.hpp"
#include "messages.hpp"
#include "python/process.hpp"

namespace pellacor::client::python {
namespace {

using binding::ExclusiveBorrow;
using binding::Ref;
using binding::SharedBorrow;
using commands::CommandId;
using commands::Draft;
using commands::CommandRow;
using commands::kCommandCount;
using commands::row_of;
using commands::python::CommandFunctions;
using pellacor::python::process;

struct ClientObject {
    PyObject_HEAD
    binding::BorrowFlag borrow;
    Client client;
};

ClientObject* as_client(PyObject* self) { return reinterpret_cast<ClientObject*>(self); }

// ---- Errors ----

// Reports a fatal error on standard error and raises PanicException. The
// report names the caller's source position. It is written in a wait of
// `wait`'s: a signal handler that raises meanwhile ends the call with its
// own exception instead.
std::nullptr_t fail_fatally(std::string_view message, InterpreterWait& wait,
                            std::source_location where = std::source_location::current()) {
    if (report_fatal_error({message}, where, wait) == WriteOutcome::Stopped) return nullptr;
    PyObject* panic = panic_exception();
    return panic ? binding::raise(panic, message) : nullptr;
}

std::nullptr_t raise_sender_error(const SenderError& error) {
    PyObject* type = std::holds_alternative<NotConnected>(error) ? PyExc_RuntimeError : PyExc_OSError;
    return binding::raise(type, describe(error));
}

// Takes the pending exception and describes it by its type and value.
std::string take_error_description() {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    Ref type = Ref::steal(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(error.get()))));
    Ref value = Ref::steal(PyObject_Repr(error.get()));
    const char* type_text = type ? PyUnicode_AsUTF8(type.get()) : nullptr;
    const char* value_text = value ? PyUnicode_AsUTF8(value.get()) : nullptr;
    PyErr_Clear();  // a failure to describe leaves the description short, not the caller failing
    using namespace messages;
    std::string description(kPythonErrorType);
    description.append(type_text ? std::string_view(type_text) : kUndescribed).append(kPythonErrorValue);
    description.append(value_text ? std::string_view(value_text) : kUndescribed);
    return description.append(kPythonErrorEnd);
}

// A failed send of a convenience method, in the command's result style.
std::nullptr_t report_send_failure(const CommandRow& row, const SenderError& error, InterpreterWait& wait) {
    raise_sender_error(error);
    switch (row.on_send_failure) {
        case commands::ResultStyle::PassedThrough: return nullptr;
        case commands::ResultStyle::FatalFixedText:
            return fail_fatally(std::string(messages::kPanicFixedText) + take_error_description(), wait);
        case commands::ResultStyle::FatalMethodName:
            return fail_fatally(std::string(row.method) + std::string(messages::kMethodFailed) + take_error_description(),
                                wait);
    }
    return nullptr;
}

// OSError, or the subclass of OSError that the interpreter picks for `code`.
std::nullptr_t raise_system_error(const SystemError& error) {
    Ref probe = Ref::steal(PyObject_CallFunction(PyExc_OSError, "is", error.code, ""));
    if (!probe) return nullptr;
    return binding::raise(reinterpret_cast<PyObject*>(Py_TYPE(probe.get())), error.text());
}

// ---- Construction ----

// A converted argument of the constructor: a port or a text, as its type.
struct SettingValue {
    std::uint16_t number = 0;
    std::string text;
};

// A text is copied at once: no view into an argument is kept across the
// conversions after it, which may run Python code (__index__).
std::optional<SettingValue> convert_setting(const ConstructorParameter& parameter, PyObject* argument) {
    SettingValue value;
    if (argument == Py_None && parameter.when_none != WhenNone::Refused) {
        value.number = parameter.number;
        value.text = parameter.when_none == WhenNone::DefaultPassword ? kDefaultPassword : parameter.text;
    } else if (parameter.type == commands::FieldType::U16) {
        auto port = binding::to_integer(argument, binding::IntegerWidth::U16, parameter.name);
        if (!port) return std::nullopt;
        value.number = static_cast<std::uint16_t>(*port);
    } else {
        auto text = binding::to_text(argument, parameter.name);
        if (!text) return std::nullopt;
        value.text = *text;
    }
    return value;
}

// The settings, converted in parameter order; the address is parsed last.
std::optional<Settings> convert_settings(std::span<const Ref, kConstructorParameterCount> arguments) {
    std::array<SettingValue, kConstructorParameterCount> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto value = convert_setting(kConstructorParameters[i], arguments[i].get());
        if (!value) return std::nullopt;
        values[i] = std::move(*value);
    }
    const std::string& server = values[0].text;
    auto address = parse_ip_address(server);
    if (!address) {
        binding::raise(PyExc_ValueError, std::string(messages::kInvalidAddress) + server);
        return std::nullopt;
    }
    // The parameters stand in the order of the members of Settings.
    return Settings{*address, values[1].number, values[2].number, std::move(values[3].text), std::move(values[4].text)};
}

std::vector<std::string_view> constructor_parameter_names() {
    std::vector<std::string_view> names;
    for (const ConstructorParameter& parameter : kConstructorParameters) names.push_back(parameter.name);
    return names;
}

PyObject* new_client(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto& parameters = process().client_parameters;
    if (!parameters) parameters.emplace("PellacorClient.__new__", constructor_parameter_names());
    std::array<Ref, kConstructorParameterCount> bound;
    if (!parameters->bind(args, kwargs, bound)) return nullptr;
    auto settings = convert_settings(bound);
    if (!settings) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    std::construct_at(&as_client(self)->borrow);
    std::construct_at(&as_client(self)->client, std::move(*settings));
    return self;
}

void dealloc_client(PyObject* self) {
    std::destroy_at(&as_client(self)->client);  // closes the client's descriptor
    std::destroy_at(&as_client(self)->borrow);
    binding::dealloc_plain(self);
}

// ---- Connection and sender ----

// The calls below hold their borrow of the client while they wait for the
// system (wait.hpp), parked, so that no other call changes the client under
// them, and the caller's reference keeps the object alive. A call from
// another thread meanwhile waits for its turn.

PyObject* connect(PyObject* self, PyObject*) {
    ExclusiveBorrow borrow(as_client(self)->borrow);
    if (!borrow) return nullptr;
    InterpreterWait wait(borrow);
    auto failure = as_client(self)->client.connect(wait);
    if (!failure) Py_RETURN_NONE;
    if (std::holds_alternative<WaitStopped>(*failure)) return nullptr;
    if (auto* failed = std::get_if<ConnectFailed>(&*failure)) {
        return binding::raise(PyExc_OSError, std::string(messages::kConnectFailed) + failed->error.text());
    }
    if (auto* failed = std::get_if<DuplicateFailed>(&*failure)) return raise_system_error(failed->error);
    const SystemError& error = std::get<ReaderNotStarted>(*failure).error;
    return fail_fatally(std::string(messages::kReaderNotStarted) + error.debug(), wait);
}

PyObject* disconnect(PyObject* self, PyObject*) {
    ExclusiveBorrow borrow(as_client(self)->borrow);
    if (!borrow) return nullptr;
    if (!as_client(self)->client.disconnect()) {
        return binding::raise(PyExc_RuntimeError, messages::kNotConnectedToDisconnect);
    }
    Py_RETURN_NONE;
}

// The tag of the line sent, as an int. The int is made first, so that a
// failure to make it sends nothing.
PyObject* send_and_return_tag(Client& client, std::string& line, InterpreterWait& wait) {
    Ref tag = Ref::steal(binding::from_unsigned(client.command_tag()));
    if (!tag) return nullptr;
    auto sent = client.send(line, wait);
    if (auto* error = std::get_if<SenderError>(&sent)) return raise_sender_error(*error);
    if (std::holds_alternative<WaitStopped>(sent)) return nullptr;
    return tag.release();
}

// A method with one argument: binds it, borrows the client exclusively, then
// hands both on. Its parameters are kept in `parameters`, made on first use.
template <PyObject* (*Body)(Client&, PyObject*, InterpreterWait&)>
PyObject* one_argument_method(std::optional<binding::Parameters>& parameters, const char* function,
                              std::string_view parameter, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    if (!parameters) parameters.emplace(function, std::vector<std::string_view>{parameter});
    PyObject* argument = nullptr;
    if (!parameters->bind(args, nargs, kwnames, {&argument, 1})) return nullptr;
    ExclusiveBorrow borrow(as_client(self)->borrow);
    if (!borrow) return nullptr;
    InterpreterWait wait(borrow);
    return Body(as_client(self)->client, argument, wait);
}

// The message goes into the buffer of rendered lines, with room for its tag.
PyObject* send_message(Client& client, PyObject* argument, InterpreterWait& wait) {
    auto message = binding::to_text(argument, "message");
    if (!message) return nullptr;
    std::string& line = commands::python::line_buffer();
    line.reserve(message->size() + commands::kTagRoom);
    line.assign(*message);
    return send_and_return_tag(client, line, wait);
}

PyObject* send_raw_command(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return one_argument_method<send_message>(process().send_raw_command_parameters, "PellacorClient.send_raw_command",
                                             "message", self, args, nargs, kwnames);
}

PyObject* send_rendered(Client& client, PyObject* argument, InterpreterWait& wait) {
    auto command = commands::python::command_in(argument, "command");
    if (!command) return nullptr;
    auto line = commands::python::render_line(*command);
    return line ? send_and_return_tag(client, *line, wait) : nullptr;
}

PyObject* send_command(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return one_argument_method<send_rendered>(process().send_command_parameters, "PellacorClient.send_command",
                                              "command", self, args, nargs, kwnames);
}

// ---- Convenience methods, one per command ----

// The fields of a command that takes the client's credentials: those the
// table marks from the client's settings, every other as for a None argument.
template <CommandId id>
void fill_from_client(Draft& draft, const Settings& settings) {
    [&]<std::size_t... index>(std::index_sequence<index...>) {
        auto fill = [&]<std::size_t field>(std::integral_constant<std::size_t, field>) {
            constexpr commands::FromClient from = row_of(id).fields()[field].from_client;
            if constexpr (from == commands::FromClient::Username) {
                draft.set_text<id, field>(settings.username);
            } else if constexpr (from == commands::FromClient::Password) {
                draft.set_text<id, field>(settings.password);
            } else {
                commands::python::store_none<id, field>(draft);
            }
        };
        (fill(std::integral_constant<std::size_t, index>{}), ...);
    }(std::make_index_sequence<row_of(id).field_count>{});
}

// Builds the command from the converted arguments, renders and sends it.
template <CommandId id>
PyObject* send_built(ClientObject* self, std::span<PyObject* const> arguments, InterpreterWait& wait) {
    constexpr const CommandRow& row = row_of(id);
    Draft draft(id);  // its texts are views into the arguments or the settings
    if constexpr (row.method_arguments == commands::MethodArguments::ClientCredentials) {
        fill_from_client<id>(draft, self->client.settings());
    } else if (!commands::python::convert_fields<id>(arguments, draft)) {
        return nullptr;
    }
    auto line = commands::python::render_line<id>(draft);
    if (!line) return nullptr;
    auto sent = self->client.send(*line, wait);
    if (auto* error = std::get_if<SenderError>(&sent)) return report_send_failure(row, *error, wait);
    if (std::holds_alternative<WaitStopped>(sent)) return nullptr;
    Py_RETURN_NONE;
}

struct ConvenienceMethods {
    static constexpr std::string_view owner = "PellacorClient";
    static constexpr auto parameters = &pellacor::python::ProcessObjects::method_parameters;
    static constexpr std::string_view self_parameter = "$self";
    static constexpr int flags = 0;
    static constexpr std::string_view name(const CommandRow& row) { return row.method; }
    static constexpr bool takes_arguments(const CommandRow& row) {
        return row.field_count > 0 && row.method_arguments == commands::MethodArguments::Fields;
    }

    // Arguments bound; the client is borrowed before they are converted.
    template <CommandId id>
    static PyObject* call(PyObject* self, std::span<PyObject* const> arguments) {
        ExclusiveBorrow borrow(as_client(self)->borrow);
        if (!borrow) return nullptr;
        InterpreterWait wait(borrow);
        return send_built<id>(as_client(self), arguments, wait);
    }
};

// ---- print_details and command_tag ----

// Writes the line with the interpreter lock released, as Python's own print
// does, and the borrow ended before: the line is the method's own. Standard
// output may be a pipe that a Python thread of this process drains (an
// output capture, a notebook kernel); it can drain only while no thread
// holds the lock waiting for the pipe, or for a reader that waits for it.
PyObject* print_details(PyObject* self, PyObject*) {
    std::string details;
    {
        SharedBorrow borrow(as_client(self)->borrow);
        if (!borrow) return nullptr;
        details = as_client(self)->client.details();
    }
    InterpreterWait wait;
    const std::string_view line[] = {details, "\n"};
    switch (write_lines(line, wait)) {
        case WriteOutcome::Written: Py_RETURN_NONE;
        case WriteOutcome::Stopped: return nullptr;
        case WriteOutcome::Failed: break;
    }
    return fail_fatally(std::string(messages::kPrintingFailed) + SystemError{errno}.text(), wait);
}

PyObject* command_tag(PyObject* self, void*) {
    SharedBorrow borrow(as_client(self)->borrow);
    if (!borrow) return nullptr;
    return binding::from_unsigned(as_client(self)->client.command_tag());
}

PyGetSetDef kClientGetSet[] = {
    {"command_tag", binding::entry<command_tag>, nullptr, nullptr, nullptr},
    {},
};

PyMethodDef noargs_method(const char* name, PyCFunction function) {
    return {name, function, METH_NOARGS, binding::keep(std::string(name) + "($self)\n--\n\n")};
}

PyMethodDef one_argument_def(const char* name, PyCFunctionFastWithKeywords function, std::string_view parameter) {
    return {name, binding::as_cfunction(function), METH_FASTCALL | METH_KEYWORDS,
            binding::keep(binding::signature_doc(name, {parameter}, "$self"))};
}

std::vector<PyMethodDef> build_client_methods() {
    std::vector<PyMethodDef> methods;
    methods.push_back(noargs_method("connect", binding::entry<connect>));
    methods.push_back(noargs_method("disconnect", binding::entry<disconnect>));
    methods.push_back(one_argument_def("send_raw_command", binding::entry<send_raw_command>, "message"));
    methods.push_back(one_argument_def("send_command", binding::entry<send_command>, "command"));
    for (CommandId id : kMethodOrder) methods.push_back(CommandFunctions<ConvenienceMethods>::def(id));
    methods.push_back(noargs_method("print_details", binding::entry<print_details>));
    methods.push_back({});
    return methods;
}

PyMethodDef* client_methods() {
    std::vector<PyMethodDef>& methods = process().client_methods;  // the class refers to it for ever
    if (methods.empty()) methods = build_client_methods();
    return methods.data();
}

PyObject* create_client_class() {
    return binding::create_type(
        {.name = "PellacorClient", .basic_size = sizeof(ClientObject),
         .doc = binding::signature_doc("PellacorClient", constructor_parameter_names())},
        {{Py_tp_new, reinterpret_cast<void*>(binding::entry<new_client>)},
         {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_client)},
         {Py_tp_methods, client_methods()},
         {Py_tp_getset, kClientGetSet}});
}

}  // namespace

PyObject* client_class() {
    PyObject*& slot = process().client_class;
    if (!slot) slot = create_client_class();
    return slot;
}

PyObject* panic_exception() {
    PyObject*& slot = process().panic_exception;
    if (!slot) slot = binding::create_panic_exception();
    return slot;
}

}  // namespace pellacor::client::python
