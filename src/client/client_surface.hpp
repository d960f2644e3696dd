// What PellacorClient shows Python beside the command table, said once for
// its binding, its type stubs and its reference: the parameters of its
// constructor with what None gives for each, the order in which the class
// lists its convenience methods, and what the stubs and the reference say of
// the class, its own calls and PanicException.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "commands/command_table.hpp"
#include "messages.hpp"

namespace pellacor::client {

// What None gives for a parameter of the constructor.
enum class WhenNone : std::uint8_t {
    Refused,          // nothing: None is refused, as for a required field
    Number,           // the parameter's `number`
    Text,             // the parameter's `text`
    DefaultPassword,  // the module's default password, a build setting
};

struct ConstructorParameter {
    std::string_view name;
    commands::FieldType type;  // U16 or Text, converted as a command field of that type
    WhenNone when_none;
    std::uint16_t number = 0;
    std::string_view text = {};
    std::string_view takes = {};  // for the reference: what a text must be, when not any
};

// PellacorClient(server, control_port, transport_channel_port, username,
// password), in the order of the members of Settings.
inline constexpr ConstructorParameter kConstructorParameters[] = {
    {.name = "server", .type = commands::FieldType::Text, .when_none = WhenNone::Refused,
     .takes = "an IPv4 or IPv6 address literal with nothing around it, else `ValueError`"},
    {.name = "control_port", .type = commands::FieldType::U16, .when_none = WhenNone::Number, .number = 1234},
    {.name = "transport_channel_port", .type = commands::FieldType::U16, .when_none = WhenNone::Number,
     .number = 1235},
    {.name = "username", .type = commands::FieldType::Text, .when_none = WhenNone::Text, .text = "user1"},
    {.name = "password", .type = commands::FieldType::Text, .when_none = WhenNone::DefaultPassword},
};

inline constexpr std::size_t kConstructorParameterCount = std::size(kConstructorParameters);

// A port is a number and None gives one; a text is refused or gives a text.
static_assert(std::ranges::all_of(kConstructorParameters, [](const ConstructorParameter& parameter) {
    if (parameter.type == commands::FieldType::U16) return parameter.when_none == WhenNone::Number;
    return parameter.type == commands::FieldType::Text && parameter.when_none != WhenNone::Number;
}));

// The convenience methods that the class lists ahead of the others, which
// follow in command order.
inline constexpr std::string_view kMethodsListedFirst[] = {"get_version"};

// The commands in the order of their convenience methods in the class.
inline constexpr std::array<commands::CommandId, commands::kCommandCount> kMethodOrder = [] {
    std::array<commands::CommandId, commands::kCommandCount> order{};
    std::array<bool, commands::kCommandCount> listed{};
    std::size_t next = 0;
    auto list = [&](std::size_t id) {
        order[next++] = static_cast<commands::CommandId>(id);
        listed[id] = true;
    };
    for (std::string_view method : kMethodsListedFirst) {
        std::size_t id = 0;
        while (commands::kCommands[id].method != method) {
            if (++id == commands::kCommandCount) throw "kMethodsListedFirst names no convenience method";
        }
        list(id);
    }
    for (std::size_t id = 0; id < commands::kCommandCount; ++id) {
        if (!listed[id]) list(id);
    }
    return order;
}();

// ---- What the stubs and the reference say ----
//
// Messages are quoted as the module raises them, from messages.hpp; "<...>"
// stands for what the system or the argument fills in.

namespace shown {

using messages::joined;

inline constexpr std::string_view kError = "<error>";
inline constexpr std::string_view kNumber = "<n>";
inline constexpr std::string_view kType = "<type>";
inline constexpr std::string_view kKeyword = "<Keyword>";
inline constexpr std::string_view kField = "<field>";
inline constexpr std::string_view kLine = "<line>";
inline constexpr std::string_view kAddress = "<address>";
inline constexpr std::string_view kName = "<name>";
inline constexpr std::string_view kQuote = "\"";
inline constexpr std::string_view kBacktick = "`";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kStr = "str";
inline constexpr std::string_view kCommandClass = "Command";

// "<error> (os error <n>)", a system error's text.
inline constexpr std::string_view kSystemError = joined<kError, messages::kOsError, kNumber, messages::kOsErrorEnd>;
// "SystemError { code: <n>, message: "<error>" }"
inline constexpr std::string_view kSystemErrorDebug =
    joined<messages::kSystemErrorCode, kNumber, messages::kSystemErrorMessage, kError, messages::kSystemErrorEnd>;

inline constexpr std::string_view kConnectFailed = joined<messages::kConnectFailed, kSystemError>;
inline constexpr std::string_view kReaderNotStarted = joined<messages::kReaderNotStarted, kSystemErrorDebug>;
inline constexpr std::string_view kSendFailed = joined<messages::kSendFailed, kSystemError>;
inline constexpr std::string_view kNothingWritten = joined<messages::kSendFailed, messages::kNothingWritten>;
inline constexpr std::string_view kPrintingFailed = joined<messages::kPrintingFailed, kSystemError>;

// "argument '<name>': '<type>' object cannot be converted to '<expected>'"
template <const std::string_view& argument, const std::string_view& expected>
inline constexpr std::string_view kCannotConvert =
    joined<messages::kArgument, argument, messages::kArgumentEnd, messages::kCannotConvertStart, kType,
           messages::kCannotConvert, expected, messages::kCannotConvertEnd>;

inline constexpr std::string_view kLineBreak =
    joined<kKeyword, messages::kLineBreakField, kField, messages::kLineBreakEnd>;

// `Received: <line>` and `Connection closed.`, as the reader prints them.
inline constexpr std::string_view kReceivedLine = joined<kBacktick, messages::kReceived, kLine, kBacktick>;
inline constexpr std::string_view kClosedLine = joined<kBacktick, messages::kConnectionClosed, kBacktick>;

// The line of print_details, with placeholders, in backticks.
inline constexpr std::string_view kDetailsLine =
    joined<kBacktick, messages::kDetailsServer, kAddress, messages::kDetailsControlPort, kNumber,
           messages::kDetailsTransportChannelPort, kNumber, messages::kDetailsUsername, kName,
           messages::kDetailsPassword, kBacktick>;

// "Already borrowed" and "Already mutably borrowed", in quotes.
inline constexpr std::string_view kAlreadyBorrowed = joined<kQuote, messages::kAlreadyBorrowed, kQuote>;
inline constexpr std::string_view kAlreadyMutablyBorrowed = joined<kQuote, messages::kAlreadyMutablyBorrowed, kQuote>;

}  // namespace shown

// How every send of a line waits for the socket: send_raw_command,
// send_command and each convenience method.
inline constexpr std::string_view kSendWaits =
    "Every send of a line (`send_raw_command()`, `send_command()` and each convenience method) leaves in one "
    "write with the interpreter lock held when the socket takes the line at once; when the socket cannot take all "
    "of it, it lets the lock go until the socket has taken the rest, and a signal handler that raises meanwhile "
    "stops it with its exception: the bytes already written stay written and the tag does not change.";

// The class, before the calls (the stubs add kSendWaits and the conversion
// errors).
namespace shown {
inline constexpr std::string_view kBorrowsBefore =
    "Every call borrows the client until it returns. Python code that runs while a call converts an argument (an "
    "`__index__`) and calls the same client meanwhile gets `RuntimeError` ";
inline constexpr std::string_view kBorrowsBetween = " (";
inline constexpr std::string_view kBorrowsAfter =
    " from `print_details()` and `command_tag`), and nothing changes. A call that waits for the system keeps its "
    "borrow, and a call from another thread meanwhile waits its turn.";
}  // namespace shown

inline constexpr std::string_view kClientDoc[] = {
    "A client of one server: its settings, at most one TCP connection to the server's control port, and the "
    "command tag that numbers the lines it sends. Making one opens no connection; `connect()` does.",
    messages::joined<shown::kBorrowsBefore, shown::kAlreadyBorrowed, shown::kBorrowsBetween,
                     shown::kAlreadyMutablyBorrowed, shown::kBorrowsAfter>,
};

// An exception that a call raises, and when. An empty message is the
// interpreter's or the system's own.
struct Raised {
    std::string_view type;
    std::string_view message;
    std::string_view when;
};

// One of the client's own calls; the convenience methods come from the
// command table.
struct ClientCall {
    std::string_view name;
    bool is_property = false;
    // The one parameter, if any: its name, type and what it takes.
    std::string_view parameter = {};
    std::string_view parameter_type = {};
    std::string_view parameter_takes = {};
    std::string_view result = "None";
    std::string_view does;
    std::string_view waits = {};  // how it waits for the system, where it does
    std::span<const Raised> raises = {};
    bool sends = false;        // sends a line: waits as kSendWaits, raises kSenderRaises too
    bool listed_last = false;  // after the convenience methods, as in the class
};

inline constexpr Raised kConnectRaises[] = {
    {"OSError", shown::kConnectFailed,
     "the connection failed (refused, unreachable, no descriptor left); the client stays as it was"},
    {"OSError", shown::kSystemError,
     "the socket could not be duplicated for the reader; the class is the `OSError` subclass of the error "
     "(`ConnectionError`, `PermissionError`, ...) or `OSError`, and the client stays as it was"},
    {"client.PanicException", shown::kReaderNotStarted,
     "the reader thread could not start; the client is connected, without a reader"},
};

inline constexpr Raised kDisconnectRaises[] = {
    {"RuntimeError", messages::kNotConnectedToDisconnect, "the client holds no connection"},
};

// What every send of a line raises, after the errors of its arguments; the
// tag does not change.
inline constexpr Raised kSenderRaises[] = {
    {"RuntimeError", messages::kNotConnectedToSend, "the client holds no connection; nothing is sent"},
    {"OSError", shown::kSendFailed,
     "a send failed (the server closed or reset the connection); what was written of the line stays written"},
    {"OSError", shown::kNothingWritten, "a send took no bytes"},
};

inline constexpr Raised kSendRawCommandRaises[] = {
    {"TypeError", shown::kCannotConvert<shown::kMessage, shown::kStr>, "`message` is not a `str`"},
    {"UnicodeEncodeError", "", "`message` has no UTF-8 form (a lone surrogate)"},
};

inline constexpr Raised kSendCommandRaises[] = {
    {"TypeError", shown::kCannotConvert<shown::kCommand, shown::kCommandClass>, "`command` is not a `Command`"},
    {"ValueError", shown::kLineBreak, "a text of the command holds a line break; nothing is sent"},
};

inline constexpr Raised kPrintDetailsRaises[] = {
    {"client.PanicException", shown::kPrintingFailed,
     "standard output refused the line (closed, or a pipe that nobody reads any more)"},
};

namespace shown {
inline constexpr std::string_view kConnectBefore =
    "Opens a TCP connection to `server` at `control_port` and starts a reader thread that writes each line that the "
    "server sends, trimmed of white space, as ";
inline constexpr std::string_view kConnectBetween = " to standard output (file descriptor 1, not `sys.stdout`), and ";
inline constexpr std::string_view kConnectAfter =
    " when the connection ends. A client already connected gets the new connection in place of the old one, which "
    "stays open, with its reader, until the server closes it. Returns None.";
inline constexpr std::string_view kPrintDetailsBefore =
    "Writes one line to standard output (file descriptor 1, where the reader writes, not `sys.stdout`): ";
inline constexpr std::string_view kPrintDetailsAfter =
    ", the address in its canonical form and the password always masked. Returns None.";
}  // namespace shown

// In the order of the class.
inline constexpr ClientCall kClientCalls[] = {
    {.name = "command_tag", .is_property = true, .result = "int",
     .does = "The tag of the next line that the client sends: 0 for a new client, one more after each line sent in "
             "full, whatever the connection. Read-only."},
    {.name = "connect",
     .does = messages::joined<shown::kConnectBefore, shown::kReceivedLine, shown::kConnectBetween,
                              shown::kClosedLine, shown::kConnectAfter>,
     .waits = "It lets the interpreter lock go while it waits for the server, and a signal handler that raises "
              "meanwhile stops it with its exception; the client then stays as it was.",
     .raises = kConnectRaises},
    {.name = "disconnect",
     .does = "Closes the client's own descriptor of its connection. The reader thread holds a second one, so the "
             "connection stays open, and its lines keep being printed, until the server closes it. Returns None.",
     .raises = kDisconnectRaises},
    {.name = "send_raw_command", .parameter = "message", .parameter_type = "str",
     .parameter_takes = "any text, sent as it is: a line feed in it ends the line there",
     .result = "int",
     .does = "Sends `message`, then ` COMMANDTAG=`, the client's tag and a line feed, and returns the tag that it "
             "sent; the tag then grows by one.",
     .raises = kSendRawCommandRaises, .sends = true},
    {.name = "send_command", .parameter = "command", .parameter_type = "Command",
     .parameter_takes = "a command, as the static constructors of `Command` make", .result = "int",
     .does = "Sends the protocol line of `command` (`str(command)`) as `send_raw_command` sends a text, and returns "
             "the tag that it sent.",
     .raises = kSendCommandRaises, .sends = true},
    {.name = "print_details",
     .does = messages::joined<shown::kPrintDetailsBefore, shown::kDetailsLine, shown::kPrintDetailsAfter>,
     .waits = "It lets the interpreter lock go while it waits for standard output and writes, and a signal handler "
              "that raises meanwhile stops it with its exception.",
     .raises = kPrintDetailsRaises, .listed_last = true},
};

inline constexpr std::string_view kPanicExceptionDoc[] = {
    "A fatal error of the client: a failed send of a convenience method whose command reports it so, a reader "
    "thread that `connect()` could not start, or standard output refusing the line of `print_details()`. Its "
    "message, a fixed or named text, \": \" and a description of the cause, is its only argument.",
    "It derives from `BaseException`, so `except Exception` does not catch it; the client stays usable. The error "
    "is also reported on standard error, with its source position.",
    "The report is written with the interpreter lock let go, and a signal handler that raises while it waits stops "
    "the call with its exception instead.",
};

}  // namespace pellacor::client
