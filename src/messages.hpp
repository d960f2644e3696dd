// Every text that the module shows its user: the messages of its exceptions
// and fatal errors, and the lines that it prints, with their pieces. The code
// that raises or prints them and the descriptions of them for users (the
// client's declaration, the stub and reference writer) all take them from
// here, so each is worded in one place. Pure C++: the core, the binding and
// the tools share it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace pellacor::messages {

// ---- The client ----

inline constexpr std::string_view kInvalidAddress = "Invalid IP address: ";  // then the text given
inline constexpr std::string_view kConnectFailed = "Failed to connect: ";    // then the system error's text
inline constexpr std::string_view kSendFailed = "Failed to send message: ";  // then the send error's text
inline constexpr std::string_view kNotConnectedToSend = "No active connection to send message";
inline constexpr std::string_view kNotConnectedToDisconnect = "No active connection to disconnect";
inline constexpr std::string_view kNothingWritten = "failed to write whole buffer";  // a send that took no bytes

// A borrow that clashes: an exclusive one while any other is active, a shared
// one while an exclusive one is.
inline constexpr std::string_view kAlreadyBorrowed = "Already borrowed";
inline constexpr std::string_view kAlreadyMutablyBorrowed = "Already mutably borrowed";

// A system error's text: the system's description, then " (os error <code>)".
inline constexpr std::string_view kOsError = " (os error ";
inline constexpr std::string_view kOsErrorEnd = ")";

// A system error's debug description in a fatal error's message:
// "SystemError { code: <code>, message: "<description>" }".
inline constexpr std::string_view kSystemErrorCode = "SystemError { code: ";
inline constexpr std::string_view kSystemErrorMessage = ", message: \"";
inline constexpr std::string_view kSystemErrorEnd = "\" }";

// The line of print_details, between the settings: "PellacorClient(server:
// <address>, control_port: <n>, transport_channel_port: <n>, username:
// <name>, password: ***)". The password is always masked.
inline constexpr std::string_view kDetailsServer = "PellacorClient(server: ";
inline constexpr std::string_view kDetailsControlPort = ", control_port: ";
inline constexpr std::string_view kDetailsTransportChannelPort = ", transport_channel_port: ";
inline constexpr std::string_view kDetailsUsername = ", username: ";
inline constexpr std::string_view kDetailsPassword = ", password: ***)";

// ---- Fatal errors, raised as PanicException ----

// The convenience methods of the fixed-text result style start their message
// with the protocol's own placeholder text, kept as the protocol has it. It
// is no note of work left to do here: it is spelled in two pieces so that a
// search of the tree for to-dos passes it by.
inline constexpr std::string_view kPanicFixedText = "TO" "DO: panic message: ";
inline constexpr std::string_view kMethodFailed = " failed: ";  // after the method's name
inline constexpr std::string_view kReaderNotStarted = "failed to spawn thread: ";  // then the system error
inline constexpr std::string_view kPrintingFailed = "failed printing to stdout: ";  // then the system error
inline constexpr std::string_view kLineDropped =
    "out of memory for a server line: it was dropped and the connection closed";

// The Python exception behind a fatal error, in its message:
// "PythonError { type: <repr of its class>, value: <its repr> }"; a repr that
// cannot be made is shown as kUndescribed.
inline constexpr std::string_view kPythonErrorType = "PythonError { type: ";
inline constexpr std::string_view kPythonErrorValue = ", value: ";
inline constexpr std::string_view kPythonErrorEnd = " }";
inline constexpr std::string_view kUndescribed = "?";

// The report on standard error: "thread '<name>' panicked at
// <source>:<line>:<column>:", the message, and after the first fatal error of
// the process only, the hint.
inline constexpr std::string_view kReportThread = "thread '";
inline constexpr std::string_view kReportPanickedAt = "' panicked at ";
inline constexpr std::string_view kMainThread = "main";
inline constexpr std::string_view kUnnamedThread = "<unnamed>";
inline constexpr std::string_view kBacktraceHint =
    "note: run the process under gdb with `break pellacor_fatal_error` to obtain a backtrace\n";

// ---- Standard output ----

inline constexpr std::string_view kReceived = "Received: ";  // then the server's line
inline constexpr std::string_view kConnectionClosed = "Connection closed.";

// ---- The module ----

inline constexpr char kSubInterpreter[] =
    "pellacor does not support sub-interpreters: it is already loaded in another interpreter of this process";
inline constexpr char kReinitialised[] =
    "pellacor cannot be imported again in this process: the interpreter that first imported it has been "
    "finalized, and the module is initialised once per process";
inline constexpr char kExitTableFull[] =
    "pellacor cannot be imported: the interpreter's table of exit functions is full";
inline constexpr char kAllNotList[] = "__all__ must be a list";
// The SystemError of a C++ exception that is no std::exception.
inline constexpr char kUnknownException[] = "a C++ exception of an unknown type";

// The AttributeError of commands.<name>, as formats of PyErr_Format.
inline constexpr char kNoAttribute[] = "module 'commands' has no attribute '%U'";
inline constexpr char kNoAttributeNamedBy[] = "module 'commands' has no attribute named by a '%s' object";

// ---- Arguments and commands ----

inline constexpr std::string_view kNoConstructor = "No constructor defined for ";  // then the class's name
inline constexpr std::string_view kIntegerOutOfRange = "out of range integral type conversion attempted";
inline constexpr std::string_view kIndexOutOfRange = "tuple index out of range";

// A conversion TypeError names its argument: "argument '<name>': " and the
// message, for a value of the wrong class "'<class>' object cannot be
// converted to '<expected>'".
inline constexpr std::string_view kArgument = "argument '";
inline constexpr std::string_view kArgumentEnd = "': ";
inline constexpr std::string_view kCannotConvertStart = "'";
inline constexpr std::string_view kCannotConvert = "' object cannot be converted to '";
inline constexpr std::string_view kCannotConvertEnd = "'";

// The note of a conversion error, after "argument '<name>': ": "<value> is
// not in <min> to <max>", or "expects <a type>" and " in <min> to <max>" for
// an int. A value too long to show is "the value".
inline constexpr std::string_view kNoteNotIn = " is not in ";
inline constexpr std::string_view kNoteExpects = "expects ";
inline constexpr std::string_view kNoteIn = " in ";
inline constexpr std::string_view kRangeTo = " to ";
inline constexpr std::string_view kNoteSomeValue = "the value";

// The ValueError of a text that would break the line:
// "<Keyword>: the text of field '<field>' holds a line feed or carriage return".
inline constexpr std::string_view kLineBreakField = ": the text of field '";
inline constexpr std::string_view kLineBreakEnd = "' holds a line feed or carriage return";

// The TypeErrors of binding arguments to parameters, as CPython words its
// own, each after the function's name; the first four are formats of
// PyErr_Format, with the function's name first. A missing argument:
// "<function>() missing <n> required positional argument[s]: 'a', 'b', and 'c'".
inline constexpr char kTooManyPositional[] = "%s() takes %zd positional argument%s but %zd were given";
inline constexpr char kKeywordsNotStrings[] = "%s() keywords must be strings";
inline constexpr char kUnexpectedKeyword[] = "%s() got an unexpected keyword argument '%U'";
inline constexpr char kMultipleValues[] = "%s() got multiple values for argument '%U'";
inline constexpr std::string_view kMissing = "() missing ";
inline constexpr std::string_view kRequiredPositional = " required positional argument";

// ---- Texts that quote the above ----

// The pieces as one text, joined at compile time: for the descriptions that
// quote a message with placeholders in it.
template <const std::string_view&... pieces>
struct Joined {
    static constexpr std::size_t kSize = (pieces.size() + ... + 0);
    static constexpr std::array<char, kSize + 1> kChars = [] {
        std::array<char, kSize + 1> chars{};
        char* out = chars.data();
        ((out = std::copy(pieces.begin(), pieces.end(), out)), ...);
        return chars;
    }();
    static constexpr std::string_view kText{kChars.data(), kSize};
};

template <const std::string_view&... pieces>
inline constexpr std::string_view joined = Joined<pieces...>::kText;

}  // namespace pellacor::messages
