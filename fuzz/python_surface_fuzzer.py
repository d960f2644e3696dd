#!/usr/bin/env python3
"""Coverage-guided fuzzing of the module's Python surface, with atheris.

Each input is a short program of calls, decoded from the fuzz bytes: every
static constructor, the variant classes' __new__, __getitem__, _0, len and
str(), the client constructor, every client method on a client that never
connected, on one connected to a peer that reads and discards and on one
whose peer has closed the connection, send_raw_command and send_command,
print_details, command_tag, repr() and int() of the values, the classes
without a constructor, the attribute lookup of the submodule commands and
sum_as_string. Every argument comes from a factory: a value that the
parameter takes, None, bools, integers at and around the bounds of every
width and anywhere within the parameter's range, texts and str subclasses
(lone surrogates, CR, LF, NUL), the values of each value class, the record
of every command, commands, classes, clients, and hostile objects. The
hostile objects are classes named "bool_" or "bool" or neither, with a
__module__ of any type or none, whose __index__, __bool__, __eq__, __hash__
and __str__ return the right thing, return the wrong type, raise, call back
into the client or command in use, or drop the references the harness
holds, the keyword dictionary of the call included.

The oracle: each call returns what it returns by its rules, or raises one of
the exceptions that the conversion rules name for it (a TypeError naming the
parameter or the function, an OverflowError without the name, and so on) or
a hook's own; a conversion's TypeError or OverflowError carries one note
that names the parameter with its type or range (and the value that was out
of it), any other error none; a method changes the client's tag only when it
sends. After
every round of executions the module's classes still hold their members,
and the reference counts of the objects the harness keeps and the
interpreter's allocated blocks are back where they were (the leak check of
tests/test_leaks.py). A broken rule is written to the standard error the
harness started with, as "INVARIANT BROKEN: ...", and raised, so that
libFuzzer keeps the input.

Integers within a range come three ways: drawn by the data provider; as a
machine word of the input, which libFuzzer's comparison tracing and value
profile steer towards the operands that the module compares them with; and,
in a sweep of a command's integer parameters, many at once from a generator
seeded by the whole input, so that every input tries fresh values across
each range.

scripts/fuzz.sh runs it with the module built by clang under AddressSanitizer,
UndefinedBehaviorSanitizer and coverage instrumentation, clang's ASan runtime
and libFuzzer preloaded, -close_fd_mask=3 (descriptors 1 and 2 of the
process, where the reader, print_details and the reports of fatal errors
write, go to /dev/null; libFuzzer and the sanitizers keep a copy of 2) and
PYTHONMALLOC=pymalloc_debug, so that a use of a freed Python object reads
poisoned memory. It names the directory of that build in PELLACOR_FUZZ_BUILD;
the harness refuses to run on any other module, since a plain build found on
the path would be fuzzed without sanitizers or coverage and find nothing.
"""

import gc
import hashlib
import operator
import os
import random
import re
import socket
import subprocess
import sys
import time
import traceback
import warnings
from pathlib import Path

import atheris

import pellacor

# What the build of scripts/fuzz.sh refers to: AddressSanitizer,
# UndefinedBehaviorSanitizer, and the coverage counters and comparison
# tracing of libFuzzer.
INSTRUMENTATION = [b"__asan_init", b"__ubsan_handle_", b"__sanitizer_cov_8bit_counters_init",
                   b"__sanitizer_cov_trace_cmp8"]


def check_instrumented(module):
    """Stops the harness unless `module` is the instrumented build named by
    PELLACOR_FUZZ_BUILD."""
    build = os.environ.get("PELLACOR_FUZZ_BUILD")
    path = Path(module.__file__).resolve()
    if not build or path.parent != Path(build).resolve():
        sys.exit(f"ERROR: the harness imported {path}, not the instrumented build in "
                 f"{build or 'PELLACOR_FUZZ_BUILD (unset)'}: check PYTHONPATH")
    # Each name stands in the dynamic string table after a NUL.
    image = path.read_bytes()
    missing = [name.decode() for name in INSTRUMENTATION if b"\0" + name not in image]
    if missing:
        sys.exit(f"ERROR: {path} does not refer to {', '.join(missing)}: not built with the fuzzing instrumentation")


check_instrumented(pellacor)

REPOSITORY = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPOSITORY / "tests"))

from command_arguments import (  # noqa: E402
    INTEGER_RANGES, VALUE_CLASSES, Command, Parameter, PellacorClient, client, command_shapes,
    members_of)
from messages import INVALID_ADDRESS, argument, line_break, names_an_argument, no_constructor  # noqa: E402
from test_leaks import is_leak, kept_between, snapshot  # noqa: E402

from pellacor import commands  # noqa: E402

PanicException = client.PanicException

# The standard error of the start: libFuzzer closes descriptor 2 for the
# module's own writes.
REPORT = os.fdopen(os.dup(2), "w", buffering=1, errors="backslashreplace")

ROUND = 4000  # executions between two leak checks
OPS_PER_INPUT = 8

# An __index__ may return an int subclass; the interpreter's warning about it
# is no finding.
warnings.simplefilter("ignore")


class Violation(Exception):
    """A rule of the module's Python surface that a call broke."""


def violated(what):
    REPORT.write(f"\nINVARIANT BROKEN: {what}\n")
    raise Violation(what)


def shown(value):
    """A representation that runs none of the value's own methods."""
    if isinstance(value, str):
        return str.__repr__(value)
    if isinstance(value, int):
        return int.__repr__(value)
    if isinstance(value, BaseException):
        return f"{type(value).__name__}({', '.join(map(shown, value.args))})"
    return object.__repr__(value)


# ---- Hooks ----


class HookError(Exception):
    """What a hook raises of its own, or wraps what its call back raised in."""


class HookTypeError(TypeError):
    """A hook's TypeError whose description misbehaves in its own way."""

    def __init__(self, detail):
        super().__init__()
        self.detail = detail

    def __str__(self):
        if self.detail % 3 == 0:
            raise HookError("__str__ of a TypeError")
        if self.detail % 3 == 1:
            return 7  # no str
        return "a hook's type error \ud800"


# What a hook does, besides returning its proper value.
BEHAVIOURS = (RETURN, WRONG, RAISE, RAISE_TYPE, RAISE_ODD_TYPE, CALL_BACK, DROP, EMPTY_REFERRERS) = range(8)


class State:
    """What the call in progress uses, for the hooks to reach: the client
    and command that a call back goes to, and the containers of the call's
    arguments that a dropping hook empties."""

    def __init__(self):
        self.client = None
        self.command = None
        self.args = []
        self.kwargs = {}
        self.given = ((), ())  # the arguments and keywords as given, in tuples, which no hook empties
        self.depth = 0

    def drop(self):
        self.args.clear()
        self.kwargs.clear()
        self.client = None
        self.command = None


STATE = State()

CALLBACKS = [
    lambda: STATE.client.send_raw_command("from a hook"),
    lambda: STATE.client.command_tag,
    lambda: STATE.client.call_answer(1),
    lambda: STATE.client.print_details(),
    lambda: STATE.client.quit(),
    lambda: str(STATE.command),
    lambda: STATE.command[0],
    lambda: type(STATE.command)(STATE.command._0),
    lambda: Command.call_make(7, "from a hook", None, None, None, None, None),
]


def call_back(detail):
    if STATE.depth > 2:
        return
    STATE.depth += 1
    try:
        CALLBACKS[detail % len(CALLBACKS)]()
    except (KeyboardInterrupt, SystemExit, Violation):
        raise
    except BaseException as error:
        raise HookError("call back") from error
    finally:
        STATE.depth -= 1


def empty_referrers(hook):
    """Empties every dict and list that holds the hook: the harness's, and
    the keyword dictionary of a call through an argument tuple."""
    for holder in gc.get_referrers(hook):
        if type(holder) in (dict, list):
            holder.clear()


def hooked(hook, proper, wrong):
    """The result of one of the hook's methods: `proper` unless its
    behaviour says otherwise."""
    behaviour = hook.behaviour
    if behaviour == WRONG:
        return wrong
    if behaviour == RAISE:
        raise HookError("raised by a hook")
    if behaviour == RAISE_TYPE:
        raise TypeError("raised by a hook")
    if behaviour == RAISE_ODD_TYPE:
        raise HookTypeError(hook.detail)
    if behaviour == CALL_BACK:
        call_back(hook.detail)
    elif behaviour == DROP:
        STATE.drop()
    elif behaviour == EMPTY_REFERRERS:
        empty_referrers(hook)
    return proper


class IntSubclass(int):
    pass


class Hooked:
    """An object of many protocols, each run through the behaviour."""

    __slots__ = ("behaviour", "detail", "value")

    def __init__(self, behaviour=RETURN, detail=0, value=0):
        self.behaviour, self.detail, self.value = behaviour, detail, value

    def __index__(self):
        return hooked(self, self.value, (IntSubclass(self.value), "7", 7.5, None)[self.detail % 4])

    def __bool__(self):
        return hooked(self, bool(self.value & 1), self.value)

    def __eq__(self, other):
        return hooked(self, self is other, "equal?")

    def __hash__(self):
        return hooked(self, self.value, "no hash")

    def __str__(self):
        return hooked(self, "hooked", 7)

    __repr__ = __str__


class HookedStr(str):
    """A text whose own methods misbehave; the module reads its characters."""

    def __eq__(self, other):
        return hooked(self, str.__eq__(self, other), "equal?")

    def __hash__(self):
        return hooked(self, str.__hash__(self), "no hash")

    def __str__(self):
        return hooked(self, str.__str__(self), 7)

    __repr__ = __str__

    def __index__(self):
        return hooked(self, len(self), "7")


class HookedInt(int):
    """An int whose own methods misbehave; the module reads its value."""

    def __index__(self):
        return hooked(self, 7, "7")

    def __bool__(self):
        return hooked(self, True, 1)

    def __eq__(self, other):
        return hooked(self, int.__eq__(self, other), "equal?")

    def __hash__(self):
        return hooked(self, int.__hash__(self), "no hash")


def with_behaviour(instance, fdp):
    instance.behaviour = fdp.ConsumeIntInRange(0, len(BEHAVIOURS) - 1)
    instance.detail = fdp.ConsumeIntInRange(0, 255)
    return instance


class ModuleName(str):
    pass


# An int whose digits, read as the fields of a str, give a UTF-8 form of 5
# bytes at an unmapped address.
WILD_INT = (4 << 60) + (5 << 120) + (0x01414141 << 180) + (0x4141 << 210)
ABSENT = object()
MODULES = [ABSENT, "numpy", ModuleName("numpy"), None, 7, WILD_INT, b"numpy", ["numpy"], "numpy\x00", "NumPy",
           Hooked()]


def near_boolean_class(name, module):
    """A Hooked class named `name` whose __module__ is `module`, or that has
    none at all (made where the globals hold no __name__)."""
    if module is ABSENT:
        scope = {"name": name, "base": Hooked}
        exec("made = type(name, (base,), {'__slots__': ()})", scope)
        return scope["made"]
    return type(name, (Hooked,), {"__module__": module, "__slots__": ()})


NEAR_BOOLEANS = [near_boolean_class(name, module) for name in ("bool_", "bool", "X") for module in MODULES]

# ---- The module's objects ----

SHAPES = command_shapes()
VARIANTS = [shape.variant for shape in SHAPES]
SAMPLE_COMMANDS = [shape.constructor(*shape.full_arguments()) for shape in SHAPES]
RECORDS = [command._0 for command in SAMPLE_COMMANDS]
RECORD_CLASSES = [type(record) for record in RECORDS]
VALUE_TYPES = [getattr(commands, name) for name in VALUE_CLASSES]
NAMED_VALUES = [(name, attribute, value) for name in VALUE_CLASSES
                for attribute, value in vars(getattr(commands, name)).items() if type(value) is getattr(commands, name)]
VALUES = [value for _, _, value in NAMED_VALUES]
NO_CONSTRUCTOR = [Command] + VALUE_TYPES + RECORD_CLASSES
CLASSES = [Command, *VARIANTS, *RECORD_CLASSES, *VALUE_TYPES, PellacorClient, PanicException]
CLASS_MEMBERS = [(cls, dict(vars(cls))) for cls in CLASSES]

# The commands that calls take apart: each command with every parameter
# given and with None wherever it is taken, at the start of every input, and
# those that the input's calls build, in place of the oldest. Every input
# starts from the same ones, so that it replays alone.
FIRST_RECENT = ([shape.constructor(*shape.full_arguments()) for shape in SHAPES]
                + [shape.constructor(*shape.minimal_arguments()) for shape in SHAPES])
RECENT_SIZE = len(FIRST_RECENT)
recent = list(FIRST_RECENT)
recent_next = 0


def remember(command):
    global recent_next
    recent[recent_next] = command
    recent_next = (recent_next + 1) % RECENT_SIZE


def forget():
    global recent_next
    recent[:] = FIRST_RECENT
    recent_next = 0


# ---- The peer and the clients ----

PEERS = r"""
import socket, sys, threading
draining, closing = socket.create_server(("127.0.0.1", 0)), socket.create_server(("127.0.0.1", 0))
print(draining.getsockname()[1], closing.getsockname()[1], flush=True)
def drain(connection):
    while connection.recv(1 << 20):
        pass
def serve(listener, handle):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=handle, args=(connection,), daemon=True).start()
threading.Thread(target=serve, args=(draining, drain), daemon=True).start()
threading.Thread(target=serve, args=(closing, lambda connection: connection.close()), daemon=True).start()
sys.stdin.read()  # until the fuzzer's end closes the pipe
"""


def start_peers():
    """Two peers in a process of their own, one that reads and discards and
    one that closes each connection at once. Not in this process: a send
    that blocks keeps the interpreter lock, so a peer here could stall."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    peers = subprocess.Popen([sys.executable, "-c", PEERS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=environment)
    return peers, *map(int, peers.stdout.readline().split())


def connected_client(port, name):
    instance = PellacorClient("127.0.0.1", port, None, name, "secret")
    instance.connect()
    return instance


def closed_by_the_peer(port):
    """A client whose connection the peer has closed: every send fails."""
    instance = connected_client(port, "closed")
    while True:
        try:
            instance.send_raw_command("until it fails")
        except OSError:
            return instance
        time.sleep(0.001)


PEER_PROCESS, DRAINING_PORT, CLOSING_PORT = start_peers()
REFUSING = socket.socket()  # bound but not listening: connecting to it is refused at once
REFUSING.bind(("127.0.0.1", 0))
IDLE = PellacorClient("127.0.0.1", REFUSING.getsockname()[1], None, "idle", "secret")
CONNECTED = connected_client(DRAINING_PORT, "connected")
CLOSED = closed_by_the_peer(CLOSING_PORT)
CLIENTS = [IDLE, CONNECTED, CLOSED]

# ---- Argument factories ----

BOUNDS = sorted({bound + delta for low, high in INTEGER_RANGES for bound in (low, high) for delta in range(-2, 3)}
                | {0, 2**64, 2**64 - 1, 2**100, -(2**100)})
ALPHABET = ["a", "Z", "0", "7", ".", ":", " ", "=", "\r", "\n", "\x00", "\ud800", "\udfff", "\udc80", "\u00e9",
            "\u2028", "\U0001f600", "ff", "::", "1.2.3.4", "127.0.0.1", "%", "[", "]", "\x7f"]
SAFE_ALPHABET = [letter for letter in ALPHABET if letter not in ("\r", "\n", "\ud800", "\udfff", "\udc80")]
ADDRESSES = ["127.0.0.1", "::1", "0.0.0.0", "::ffff:1.2.3.4", "2001:db8::1", "255.255.255.255", "1:2:3:4:5:6:7:8"]
MISCELLANY = [7.5, b"bytes", bytearray(b"x"), [], (), object(), commands, Hooked, PanicException("x"), IntSubclass(3),
              True, False, *CLIENTS, Command, Command.Quit, commands.ECM]


def text(fdp, alphabet=ALPHABET):
    return "".join(alphabet[fdp.ConsumeIntInRange(0, len(alphabet) - 1)] for _ in range(fdp.ConsumeIntInRange(0, 6)))


def integer_range(parameter):
    """The range of an integer parameter; a byte's for any other."""
    return (parameter.low, parameter.high) if parameter and parameter.kind == "integer" else (0, 255)


def integer_in(fdp, low, high):
    """A bound of [low, high], or a value anywhere in it: drawn by the data
    provider, or a machine word of the input (eight bytes, least significant
    first) as it stands when it lies in the range, cut to the range's width
    when not. The word is what libFuzzer's comparison tracing steers: it
    writes an operand that a comparison of the module met in place of the
    other, which this word gave, so that the next call passes that very
    value."""
    how = fdp.ConsumeIntInRange(0, 2)
    if how == 0:
        return (low, high)[fdp.ConsumeIntInRange(0, 1)]
    if how == 1:
        return fdp.ConsumeIntInRange(low, high)
    word = fdp.ConsumeInt(8)
    return word if low <= word <= high else low + (word - low) % (high - low + 1)


def any_integer(fdp, parameter):
    """Near a bound of some width, or within the parameter's range."""
    return pick(fdp, BOUNDS) if fdp.ConsumeBool() else integer_in(fdp, *integer_range(parameter))


def valid(fdp, parameter):
    """A value that the parameter takes."""
    kind = parameter.kind if parameter else "integer"
    if kind == "integer":
        return integer_in(fdp, *integer_range(parameter))
    if kind == "text":
        return ADDRESSES[fdp.ConsumeIntInRange(0, len(ADDRESSES) - 1)] if parameter.name == "server" else \
            text(fdp, SAFE_ALPHABET)
    if kind == "bool":
        return fdp.ConsumeBool()
    if kind == "record":
        return RECORDS[parameter.index] if fdp.ConsumeBool() else pick(fdp, recent)._0
    if kind == "command":
        return pick(fdp, recent)
    return pick(fdp, members_of(kind))


def pick(fdp, items):
    return items[fdp.ConsumeIntInRange(0, len(items) - 1)]


def any_object(fdp, parameter=None):
    kind = fdp.ConsumeIntInRange(0, 15)
    if kind <= 3:
        return valid(fdp, parameter)
    if kind == 4:
        return None
    if kind == 5:
        return pick(fdp, BOUNDS)
    if kind == 6:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 9))
    if kind == 7:
        return text(fdp) if fdp.ConsumeBool() else fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 8))
    if kind == 8:
        return with_behaviour(HookedStr(text(fdp)), fdp)
    if kind == 9:
        return pick(fdp, VALUES)
    if kind == 10:
        return pick(fdp, RECORDS)
    if kind == 11:
        return pick(fdp, recent)
    if kind == 12:
        return with_behaviour(Hooked(value=any_integer(fdp, parameter)), fdp)
    if kind == 13:
        return with_behaviour(pick(fdp, NEAR_BOOLEANS)(value=fdp.ConsumeIntInRange(0, 3)), fdp)
    if kind == 14:
        return with_behaviour(HookedInt(any_integer(fdp, parameter)), fdp)
    return pick(fdp, MISCELLANY)


class RecordParameter(Parameter):
    """The parameter of a variant class's __new__: a record of its command."""

    def __init__(self, index):
        super().__init__("_0", "record")
        self.index = index


class KeywordName(str):
    """A keyword name whose methods other than its hash fail; the module
    matches names by their characters."""

    def __eq__(self, other):
        raise HookError("__eq__ of a keyword name")

    __hash__ = str.__hash__

    def __str__(self):
        raise HookError("__str__ of a keyword name")


def arguments(fdp, parameters):
    """Positional and keyword arguments for `parameters`, now and then one
    too many or too few, an unknown keyword, a repeated one, or keyword
    names that are str subclasses."""
    values = [any_object(fdp, parameter) for parameter in parameters]
    names = [parameter.name for parameter in parameters]
    shape = fdp.ConsumeIntInRange(0, 7)
    if shape == 1:
        values.append(any_object(fdp))
    elif shape == 2 and values:
        values.pop()
    split = len(values) if shape <= 2 else fdp.ConsumeIntInRange(0, len(values))
    keywords = dict(zip(names[split:], values[split:]))
    if shape == 4:
        keywords = {KeywordName(name): value for name, value in keywords.items()}
    elif shape == 5:
        keywords["bogus" if fdp.ConsumeBool() else KeywordName("bogus")] = any_object(fdp)
    elif shape == 6 and split > 0:
        keywords[names[fdp.ConsumeIntInRange(0, split - 1)]] = any_object(fdp)
    return values[:split], keywords


def call(function, args, kwargs):
    """(True, result) or (False, exception). The call gets the arguments as
    copies of the containers that a hook may empty."""
    STATE.args, STATE.kwargs = list(args), dict(kwargs)
    STATE.given = (tuple(args), tuple(kwargs.items()))
    try:
        return True, function(*STATE.args, **STATE.kwargs)
    except (KeyboardInterrupt, SystemExit, Violation):
        raise
    except BaseException as error:
        return False, error


# ---- The oracle ----

CONVERSION = (TypeError, OverflowError, UnicodeEncodeError)

# "argument 'privacy': 300 is not in 0 to 255", "argument 'accepting':
# expects a bool", "argument 'volume': expects an int in 0 to 255"
NOTE = re.compile(r"argument '(\w+)': (?:(-?\d+|the value) is not in (-?\d+) to (-?\d+)"
                  r"|expects an? (\w+)(?: in (-?\d+) to (-?\d+))?)")


def expected_type(parameter):
    """The type that the note of a parameter's conversion error names."""
    if parameter.kind == "record":
        return RECORD_CLASSES[parameter.index].__name__
    return {"integer": "int", "text": "str", "bool": "bool", "command": "Command"}.get(parameter.kind, parameter.kind)


def given_integer(parameter, position):
    """The exact int that the call was given for a parameter, or None."""
    args, keywords = STATE.given
    values = [value for name, value in keywords if str.__str__(name) == parameter.name]
    if position < len(args):
        values.append(args[position])
    return values[0] if len(values) == 1 and type(values[0]) is int else None


def check_note(error, function, parameters, message):
    """The note of a conversion error: one, naming a parameter (the one that
    a TypeError names) with its type or range; an out-of-range value that
    the note gives lies outside that range and is the int given."""
    notes = getattr(error, "__notes__", None)
    match = NOTE.fullmatch(notes[0]) if type(notes) is list and len(notes) == 1 else None
    if not match:
        violated(f"{function}: {shown(error)} has the notes {notes!r}")
    name, value, low, high, type_name, type_low, type_high = match.groups()
    position = next((i for i, p in enumerate(parameters) if p.name == name), None)
    if position is None or (message.startswith("argument '") and not message.startswith(f"argument '{name}': ")):
        violated(f"{function}: {shown(error)} is noted for {name!r}")
    parameter = parameters[position]
    stated = (low, high) if value else (type_low, type_high)
    taken = (str(parameter.low), str(parameter.high)) if parameter.kind == "integer" else (None, None)
    if (value is None and type_name != expected_type(parameter)) or stated != taken:
        violated(f"{function}: the note {notes[0]!r} for a parameter of {taken}, {expected_type(parameter)}")
    if value and value != "the value":
        if parameter.low <= int(value) <= parameter.high or type(error) is not OverflowError:
            violated(f"{function}: the note {notes[0]!r} on {shown(error)}")
        given = given_integer(parameter, position)
        if given is not None and given != int(value):
            violated(f"{function}: the note {notes[0]!r} for the argument {given}")


def check_error(error, allowed, function, parameters=()):
    """An exception is one that `allowed` names, or a hook's; a TypeError
    names the parameter or the function, an OverflowError neither; a
    conversion's carries the note of check_note, and nothing else a note."""
    if isinstance(error, (HookError, HookTypeError)):
        return
    if not isinstance(error, allowed):
        violated(f"{function}: {shown(error)}")
    message = str(error)
    if type(error) is OverflowError and names_an_argument(message):
        violated(f"{function}: an OverflowError with the argument's name: {message!r}")
    if type(error) is TypeError:
        names = [parameter.name for parameter in parameters]
        prefixes = [f"{function}()", "__str__ returned non-string"] + [argument(name) for name in names]
        if not message.startswith(tuple(prefixes)):
            violated(f"{function}: a TypeError that names neither the function nor a parameter: {message!r}")
    if type(error) in (TypeError, OverflowError) and not message.startswith(f"{function}()"):
        check_note(error, function, parameters, message)
    elif hasattr(error, "__notes__"):
        violated(f"{function}: {shown(error)} has the notes {error.__notes__!r}")


# The text fields of each command, by keyword: the fields that a line break refuses.
TEXT_FIELDS = {shape.keyword: [p.name for p in shape.parameters if p.kind == "text"] for shape in command_shapes()}


def check_line(command):
    try:
        line = str(command)
    except ValueError as error:
        keyword = type(command).__name__.removeprefix("Command_")
        if str(error) not in {line_break(keyword, field) for field in TEXT_FIELDS.get(keyword, ())}:
            violated(f"str({type(command).__name__}): {shown(error)}")
        return
    if type(line) is not str or "\n" in line or "\r" in line:
        violated(f"str({type(command).__name__}) gave {line!r}")
    if not line.startswith(type(command).__name__.removeprefix("Command_")):
        violated(f"str({type(command).__name__}) gave {line!r}")


# ---- The calls ----


def op_construct(fdp):
    shape = pick(fdp, SHAPES)
    STATE.client, STATE.command = pick(fdp, CLIENTS), pick(fdp, recent)
    ok, result = call(shape.constructor, *arguments(fdp, shape.parameters))
    if not ok:
        return check_error(result, CONVERSION, f"Command.{shape.constructor_name}", shape.parameters)
    if type(result) is not shape.variant:
        violated(f"Command.{shape.constructor_name} gave {type(result).__name__}")
    remember(result)
    if fdp.ConsumeBool():
        check_line(result)


def shapes_by_range():
    """The commands that have an integer parameter, grouped by its range: a
    sweep picks the range first, so that the ranges that few parameters have
    are swept as often as the others. A command stands in the group of each
    of its ranges."""
    groups = {}
    for shape in SHAPES:
        for low, high in {(p.low, p.high) for p in shape.parameters if p.kind == "integer"}:
            groups.setdefault((low, high), []).append(shape)
    return [groups[key] for key in sorted(groups)]


SHAPES_BY_RANGE = shapes_by_range()
SWEEP_STEERED, SWEEP_LENGTH = 2, 32
# Reseeded from each input, so that an input always draws the same values.
INPUT_VALUES = random.Random()


def op_sweep(fdp):
    """A command called many times with its other parameters fixed and every
    integer parameter given a value of its range: machine words of the input
    in the first calls, values from the input's generator in the others.
    Each call builds the command, and its line holds each value in decimal."""
    shape = pick(fdp, pick(fdp, SHAPES_BY_RANGE))
    values = list(shape.full_arguments())
    integers = [(position, p.low, p.high) for position, p in enumerate(shape.parameters) if p.kind == "integer"]
    for call_number in range(SWEEP_LENGTH):
        for position, low, high in integers:
            values[position] = (integer_in(fdp, low, high) if call_number < SWEEP_STEERED
                                else INPUT_VALUES.randint(low, high))
        try:
            line = str(shape.constructor(*values))
        except Exception as error:
            violated(f"Command.{shape.constructor_name}{tuple(values)}: {shown(error)}")
        for position, _, _ in integers:
            if f" {values[position]}" not in line and f"={values[position]}" not in line:
                violated(f"Command.{shape.constructor_name}{tuple(values)} rendered as {line!r}")


def op_variant(fdp):
    shape = pick(fdp, SHAPES)
    STATE.client, STATE.command = pick(fdp, CLIENTS), pick(fdp, recent)
    name = shape.variant.__name__
    ok, result = call(shape.variant, *arguments(fdp, [RecordParameter(shape.index)]))
    if not ok:
        return check_error(result, (TypeError,), f"{name}.__new__", [RecordParameter(shape.index)])
    if type(result) is not shape.variant or type(result._0) is not RECORD_CLASSES[shape.index]:
        violated(f"{name}() gave {type(result).__name__}")
    remember(result)


def op_take_apart(fdp):
    command = STATE.command = pick(fdp, recent)
    STATE.client = pick(fdp, CLIENTS)
    record_class = RECORD_CLASSES[VARIANTS.index(type(command))]
    which = fdp.ConsumeIntInRange(0, 3)
    if which == 0:
        ok, result = call(operator.getitem, [command, any_object(fdp, Parameter("idx", "integer", 0, 1))], {})
        if not ok:
            return check_error(result, CONVERSION + (IndexError,), f"{type(command).__name__}.__getitem__",
                               [Parameter("idx", "integer", 0, 2**32 - 1)])
    elif which == 1:
        return check_line(command)
    elif which == 2:
        ok, result = True, command._0
    else:
        if len(command) != 1:
            violated(f"len({type(command).__name__}) is not 1")
        return
    if type(result) is not record_class:
        violated(f"a {type(command).__name__} gave a record of {type(result).__name__}")


CLIENT_PARAMETERS = [Parameter("server", "text"), Parameter("control_port", "integer", 0, 65535, True),
                     Parameter("transport_channel_port", "integer", 0, 65535, True),
                     Parameter("username", "text", optional=True), Parameter("password", "text", optional=True)]


def op_new_client(fdp):
    STATE.client, STATE.command = pick(fdp, CLIENTS), pick(fdp, recent)
    ok, result = call(PellacorClient, *arguments(fdp, CLIENT_PARAMETERS))
    if not ok:
        if type(result) is ValueError and not str(result).startswith(INVALID_ADDRESS):
            violated(f"PellacorClient(): {shown(result)}")
        return check_error(result, CONVERSION + (ValueError,), "PellacorClient.__new__", CLIENT_PARAMETERS)
    if type(result) is not PellacorClient or result.command_tag != 0:
        violated(f"PellacorClient() gave {shown(result)}")


def op_method(fdp):
    shape = pick(fdp, SHAPES)
    instance = STATE.client = pick(fdp, CLIENTS)
    STATE.command = pick(fdp, recent)
    parameters = shape.parameters if shape.method_takes_arguments else []
    function = f"PellacorClient.{shape.method_name}"
    tag = instance.command_tag
    ok, result = call(getattr(instance, shape.method_name), *arguments(fdp, parameters))
    sent = instance.command_tag - tag
    if ok:
        if result is not None or instance is not CONNECTED or sent != 1:
            violated(f"{function} gave {shown(result)} and moved the tag by {sent}")
        return
    if sent:
        violated(f"{function} raised {shown(result)} and moved the tag by {sent}")
    allowed = CONVERSION + (ValueError,)
    if instance is not CONNECTED:  # the sender's error, or a panic
        sender_error = RuntimeError if instance is IDLE else OSError
        allowed += (sender_error,) if shape.passes_errors_through else (PanicException,)
    check_error(result, allowed, function, parameters)


def op_send(fdp):
    instance = STATE.client = pick(fdp, CLIENTS)
    STATE.command = pick(fdp, recent)
    raw = fdp.ConsumeBool()
    name = "send_raw_command" if raw else "send_command"
    parameter = Parameter("message", "text") if raw else Parameter("command", "command")
    tag = instance.command_tag
    ok, result = call(getattr(instance, name), *arguments(fdp, [parameter]))
    sent = instance.command_tag - tag
    if ok:
        if result != tag or instance is not CONNECTED or sent != 1:
            violated(f"{name} gave {shown(result)} and moved the tag from {tag} by {sent}")
        return
    if sent:
        violated(f"{name} raised {shown(result)} and moved the tag by {sent}")
    allowed = (TypeError, ValueError, UnicodeEncodeError)
    if instance is not CONNECTED:
        allowed += (RuntimeError if instance is IDLE else OSError,)
    check_error(result, allowed, f"PellacorClient.{name}", [parameter])


def op_lookup(fdp):
    name = any_object(fdp) if fdp.ConsumeBool() else text(fdp)
    STATE.client, STATE.command = pick(fdp, CLIENTS), pick(fdp, recent)
    direct = fdp.ConsumeBool() or not isinstance(name, str)
    sentinel = object()
    ok, result = call(commands.__getattr__ if direct else getattr, [name] if direct else [commands, name, sentinel],
                      {})
    if not ok:
        # The hooks of a str subclass run when the interpreter looks the name
        # up in the module's dictionary: their errors, and the interpreter's
        # about a hash that is no int.
        if isinstance(result, (HookError, HookTypeError)) or (direct and type(result) is AttributeError):
            return
        if isinstance(name, HookedStr) and str(result) in ("raised by a hook", "__hash__ method should return an integer"):
            return
        violated(f"commands.{shown(name)}: {shown(result)}")
    plain = str.__str__(name) if isinstance(name, str) else None
    if result in VALUE_TYPES:
        if plain != result.__name__:
            violated(f"commands.{shown(name)} gave {result.__name__}")
    elif result is not sentinel and (direct or not (plain in vars(commands) or hasattr(type(commands), plain))):
        violated(f"commands.{shown(name)} gave {shown(result)}")


def op_value(fdp):
    class_name, attribute, value = pick(fdp, NAMED_VALUES)
    text = repr(value)
    if class_name in ("ECM", "Channels"):
        if text != f"{class_name}.{attribute}" or type(int(value)) is not int:
            violated(f"{class_name}.{attribute} shows as {text!r}")
        return
    if not text.startswith(f"<builtins.{class_name} object at "):
        violated(f"{class_name}.{attribute} shows as {text!r}")
    ok, result = call(int, [value], {})
    if ok or type(result) is not TypeError:
        violated(f"int({class_name}.{attribute}) gave {shown(result)}")


def op_sum(fdp):
    STATE.client, STATE.command = pick(fdp, CLIENTS), pick(fdp, recent)
    function = pick(fdp, [sys.modules["pellacor"].sum_as_string, client.sum_as_string])
    parameters = [Parameter("a", "integer", 0, 2**32 - 1), Parameter("b", "integer", 0, 2**32 - 1)]
    ok, result = call(function, *arguments(fdp, parameters))
    if not ok:
        return check_error(result, CONVERSION, "sum_as_string", parameters)
    if type(result) is not str or not result.isdigit() or int(result) >= 2**32:
        violated(f"sum_as_string gave {result!r}")


def op_no_constructor(fdp):
    cls = pick(fdp, NO_CONSTRUCTOR)
    ok, result = call(cls, *arguments(fdp, []))
    if ok or type(result) is not TypeError or str(result) != no_constructor(cls.__name__):
        violated(f"{cls.__name__}() gave {shown(result)}")


def op_client_state(fdp):
    instance = STATE.client = pick(fdp, CLIENTS)
    which = fdp.ConsumeIntInRange(0, 3)
    if which == 0:
        if instance.print_details() is not None:
            violated("print_details gave something")
    elif which == 1:
        if type(instance.command_tag) is not int or instance.command_tag < 0:
            violated(f"command_tag is {instance.command_tag!r}")
    else:
        ok, result = call(IDLE.connect if which == 2 else IDLE.disconnect, [], {})
        expected = OSError if which == 2 else RuntimeError
        if ok or type(result) is not expected:
            violated(f"{'connect' if which == 2 else 'disconnect'} of a client never connected gave {shown(result)}")


OPS = [op_construct, op_construct, op_sweep, op_variant, op_take_apart, op_new_client, op_method, op_method,
       op_send, op_lookup, op_sum, op_no_constructor, op_client_state, op_value]


# ---- Rounds ----


WATCHED = [*CLASSES, *VALUES, *RECORDS, *SAMPLE_COMMANDS, *NEAR_BOOLEANS, *MODULES, *MISCELLANY, *CLIENTS,
           commands, client, *(vars(Command)[shape.constructor_name] for shape in SHAPES)]
executions = 0
baseline = None


def check_round():
    """The classes as they were made, then the leak check against the
    state after the second round (the first still fills caches for good)."""
    global baseline
    for cls, members in CLASS_MEMBERS:
        if dict(vars(cls)) != members:
            violated(f"the members of {cls.__name__} changed")
    # The type attribute cache keeps a reference to each name it was asked
    # for, those that the lookups made up too.
    sys._clear_internal_caches()
    STATE.given = ((), ())  # the last call's arguments, kept for its oracle only
    state = snapshot(WATCHED, native=False)
    if executions < 2 * ROUND:
        return
    if baseline is None:
        baseline = state
        return
    kept = kept_between(baseline, state, WATCHED)
    if is_leak(kept):
        violated(f"after {executions} executions, kept since the second round: {kept}")


def warm_up():
    """Every function once, with arguments taken and refused, so that what
    the module makes on first use is made before the first round."""
    for shape in SHAPES:
        for arguments_ in (shape.full_arguments(), shape.minimal_arguments()):
            check_line(shape.constructor(*arguments_))
        methods = [getattr(instance, shape.method_name) for instance in CLIENTS]
        for arguments_, _, _ in shape.refused_arguments():
            for function in [shape.constructor] + (methods if shape.method_takes_arguments else []):
                try:
                    function(*arguments_)
                except Exception:
                    pass
        for method in methods:
            try:
                method(*shape.method_arguments())
            except (RuntimeError, OSError, PanicException):
                pass
        shape.variant(RECORDS[shape.index])
    for name in VALUE_CLASSES:
        getattr(commands, name)


def test_one_input(data):
    global executions
    fdp = atheris.FuzzedDataProvider(data)
    INPUT_VALUES.seed(int.from_bytes(hashlib.blake2b(data, digest_size=8).digest(), "little"))
    try:
        for _ in range(OPS_PER_INPUT):
            if not fdp.remaining_bytes():
                break
            pick(fdp, OPS)(fdp)
            STATE.drop()
        forget()
        executions += 1
        if executions % ROUND == 0:
            check_round()
    except Violation:
        REPORT.write(traceback.format_exc())
        raise
    except BaseException:
        REPORT.write("\nINVARIANT BROKEN: the harness itself raised\n" + traceback.format_exc())
        raise


def main():
    stderr = os.dup(2)
    with open(os.devnull, "w") as devnull:  # the fatal error reports of the warm-up
        os.dup2(devnull.fileno(), 2)
        warm_up()
    os.dup2(stderr, 2)
    os.close(stderr)
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
