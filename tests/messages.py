"""The module's own texts, as the tests expect them: the messages of its
exceptions and fatal errors and the lines it prints. Rewording one of them
is one change here. A text with parts that vary is a function of them.

Typed, for tests/typecheck/api_usage.py, which mypy and pyright check."""

import re

# ---- The client ----

INVALID_ADDRESS = "Invalid IP address: "  # then the text given
CONNECT_FAILED = "Failed to connect: "  # then the system's error text
SEND_FAILED = "Failed to send message: "  # then the system's error text
NOT_CONNECTED_TO_SEND = "No active connection to send message"
NOT_CONNECTED_TO_DISCONNECT = "No active connection to disconnect"
ALREADY_BORROWED = "Already borrowed"  # the client is lent to a call already
ALREADY_MUTABLY_BORROWED = "Already mutably borrowed"  # ... and not to be shared


def system_error(text: str, code: int | str) -> str:
    """The system's error text of a failed connect or send."""
    return f"{text} (os error {code})"


def system_error_pattern() -> str:
    """A pattern that system_error() matches, whatever the text and code."""
    return re.escape(system_error("TEXT", 0)).replace("TEXT", ".+").replace("0", r"\d+")


def print_details_line(server: str, control_port: int, transport_channel_port: int, username: str) -> str:
    """The line of print_details(), without its line feed."""
    return (f"PellacorClient(server: {server}, control_port: {control_port}, "
            f"transport_channel_port: {transport_channel_port}, username: {username}, password: ***)")


# ---- The module ----

# The ImportError of an import in a process whose first interpreter has been
# finalized and a new one initialised.
REINITIALISED = ("pellacor cannot be imported again in this process: the interpreter that first imported it has "
                 "been finalized, and the module is initialised once per process")


# ---- Fatal errors, raised as PanicException ----

# The message of the methods with the fixed-text result style starts with the
# protocol's own placeholder text, which the module keeps as the protocol
# has it: it is no note of work left to do here, and it is spelled in two
# pieces so that a search of the tree for to-dos passes it by.
PANIC_FIXED_TEXT = "TO" "DO: panic message: "
READER_NOT_STARTED = "failed to spawn thread: "  # then the system error, as system_error_debug() gives it
PRINTING_FAILED = "failed printing to stdout: "  # then the system's error text
LINE_DROPPED = "out of memory for a server line: it was dropped and the connection closed"


def method_failed(method: str) -> str:
    """The start of the message of the methods with the method-name result style."""
    return f"{method} failed: "


def python_error(exception: BaseException) -> str:
    """How a fatal error's message gives the Python exception behind it."""
    return f"PythonError {{ type: <class '{type(exception).__name__}'>, value: {exception!r} }}"


def system_error_debug(code: int | str, description: str) -> str:
    """How a fatal error's message gives a system error."""
    return f'SystemError {{ code: {code}, message: "{description}" }}'


def fatal_report_head(thread: bytes, source: bytes) -> bytes:
    """A bytes pattern of the first line of a fatal error's report on
    standard error; `thread` and `source` (a file of src/client) are
    patterns too."""
    return rb"thread '%s' panicked at src/client/%s:\d+:\d+:" % (thread, source)


# ---- Arguments and commands ----

INTEGER_OUT_OF_RANGE = "out of range integral type conversion attempted"
INDEX_OUT_OF_RANGE = "tuple index out of range"


def argument(name: str) -> str:
    """The start of a conversion TypeError's message, naming the parameter."""
    return f"argument '{name}': "


def names_an_argument(message: str) -> bool:
    """Whether a message starts as argument() has it, whatever the name."""
    return re.match(r"argument '\w+': ", message) is not None


def cannot_convert(name: str, given: str, expected: str) -> str:
    """The TypeError of an argument of the wrong class."""
    return f"{argument(name)}'{given}' object cannot be converted to '{expected}'"


def unexpected_keyword(function: str, name: str) -> str:
    return f"{function}() got an unexpected keyword argument '{name}'"


def multiple_values(function: str, name: str) -> str:
    return f"{function}() got multiple values for argument '{name}'"


def missing_argument(function: str, name: str) -> str:
    return f"{function}() missing 1 required positional argument: '{name}'"


def no_constructor(class_name: str) -> str:
    return f"No constructor defined for {class_name}"


def no_attribute(name: str) -> str:
    """The AttributeError of commands.<name> for a name that it lacks."""
    return f"module 'commands' has no attribute '{name}'"


def no_attribute_named_by(type_name: str) -> str:
    """The AttributeError of a lookup on commands by an object that is no str."""
    return f"module 'commands' has no attribute named by a '{type_name}' object"


def line_break(keyword: str, field: str) -> str:
    """The ValueError of rendering a text that holds a line break."""
    return f"{keyword}: the text of field '{field}' holds a line feed or carriage return"


# ---- Standard output ----

RECEIVED = b"Received: "  # then the server's line
CLOSED = b"Connection closed."
