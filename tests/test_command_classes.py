"""The Python face of the command model: the class Command, its static
constructors and class attributes, the variant classes Command_<Name>, the
opaque record classes and the conversion of arguments to field types."""

import gc
import inspect
import json
import re
import sys
import weakref
from pathlib import Path

import numpy
import pytest

from pellacor import client, commands

from command_arguments import (ABSENT, BOOL, I16, I64, INTEGER_WIDTHS, REQUIRED, RULES, STR, U8, U16, U32,
                               VALUE_CLASSES)
from conftest import TIMEOUT, LineServer, assert_immutable, replace_new, run_python
from messages import (INDEX_OUT_OF_RANGE, INTEGER_OUT_OF_RANGE, argument, cannot_convert, multiple_values,
                      names_an_argument, no_constructor, unexpected_keyword)

TESTS = Path(__file__).resolve().parent

Command = commands.Command
ECM = commands.ECM
Channels = commands.Channels
AudioFormatType = commands.AudioFormatType
PayloadType = commands.PayloadType
ToneType = commands.ToneType
ConstantWithDescription = commands.ConstantWithDescription

# The rules of every field, written from the protocol's field tables.
COMMANDS = [(rule.keyword, rule.constructor, list(rule.fields)) for rule in RULES]
NAMES = [name for name, _, _ in COMMANDS]
SNAKES = [snake for _, snake, _ in COMMANDS]
FIELDLESS = [snake for _, snake, fields in COMMANDS if not fields]
WITH_FIELDS = [(name, snake, fields) for name, snake, fields in COMMANDS if fields]

# A valid value of each field type.
SAMPLES = {
    U8: 7, U16: 7, U32: 7, I16: -7, I64: -7, BOOL: True, STR: "x",
    "ECM": ECM.ECM64, "Channels": Channels.Mono, "AudioFormatType": AudioFormatType.WAV,
    "PayloadType": PayloadType.PCMU, "ToneType": ToneType.Dial,
    "ConstantWithDescription": ConstantWithDescription.Speed2400,
}

# Objects of the wrong kind for a field type, with the type name that the
# error reports for them.
WRONG_OBJECTS = {
    # The interpreter's own message, which gives the full name of a class.
    "int": [(7.0, "float"), ("7", "str"), (None, "NoneType"), (ECM.ECM64, "builtins.ECM")],
    BOOL: [(1, "int"), (0, "int"), ("True", "str"), (numpy.int64(1), "int64")],
    STR: [(7, "int"), (b"x", "bytes"), (bytearray(b"x"), "bytearray")],
    "ECM": [(64, "int"), (Channels.Mono, "Channels")],
    "Channels": [(1, "int"), (ECM.No, "ECM")],
    "AudioFormatType": [("WAV", "str"), (PayloadType.PCMU, "PayloadType")],
    "PayloadType": [("PCMU", "str"), (AudioFormatType.PCMU, "AudioFormatType")],
    "ToneType": [("Dial", "str"), (ConstantWithDescription.Speed2400, "ConstantWithDescription")],
    "ConstantWithDescription": [("T38", "str"), (ToneType.Dial, "ToneType")],
}


def sample_args(fields):
    return [SAMPLES[kind] for _, kind, _ in fields]


def plain_args(fields):
    """None wherever it is taken, else a sample: values that a repr carries
    to a child interpreter."""
    return [None if none != REQUIRED else SAMPLES[kind] for _, kind, none in fields]


# --- the two ways of building a command: Command's static constructors and the client's methods ---


class ConstructorSurface:
    """Command.<constructor>: a call gives the command's line."""

    def line(self, rule, args):
        return str(getattr(Command, rule.constructor)(*args))


class MethodSurface:
    """The convenience methods of a client connected to a line server: a
    call gives the line that the server received, without its tag."""

    def __init__(self, server):
        self.client = client.PellacorClient("127.0.0.1", server.port, None, "operator", "secret")
        self.client.connect()
        self.connection = server.connection(0, TIMEOUT)

    def line(self, rule, args):
        tag = self.client.command_tag
        assert getattr(self.client, rule.method)(*args) is None
        assert self.client.command_tag == tag + 1
        sent = self.connection.wait_for_lines(tag + 1, TIMEOUT)[tag].decode()
        assert sent.endswith(f" COMMANDTAG={tag}"), sent
        return sent.removesuffix(f" COMMANDTAG={tag}")


SURFACES = ("Command", "PellacorClient")


@pytest.fixture(scope="module")
def method_surface():
    with LineServer("127.0.0.1") as server:
        methods = MethodSurface(server)
        yield methods
        methods.client.disconnect()
        # The reader ends, and prints "Connection closed.", while the output is captured.
        methods.connection.end_stream()
        methods.connection.wait_closed_by_peer(TIMEOUT)


@pytest.fixture
def surface(request):
    """The surface named by the test's parameter."""
    if request.param == "Command":
        return ConstructorSurface()
    return request.getfixturevalue("method_surface")


def every_field(kinds=None, surfaces=SURFACES):
    """One pytest case per surface and (command, field) that the surface
    takes as a parameter, optionally limited to some field types:
    (surface, rule, position)."""
    cases = []
    for surface in surfaces:
        for rule in RULES:
            fields = rule.fields if surface == "Command" else rule.method_fields
            for position, (field, kind, none) in enumerate(fields):
                if kinds is None or kind in kinds:
                    cases.append(pytest.param(surface, rule, position, id=f"{surface}.{rule.constructor}.{field}"))
    return cases


def each_field(kinds=None, surfaces=SURFACES):
    return pytest.mark.parametrize("surface, rule, position", every_field(kinds, surfaces), indirect=["surface"])


def built_with(surface, rule, position, value):
    """The line built from sample arguments with `value` at `position`."""
    args = sample_args(rule.fields)
    args[position] = value
    return surface.line(rule, args)


def over(entries):
    return pytest.mark.parametrize("name, snake, fields", [pytest.param(*entry, id=entry[0]) for entry in entries])


each_command = over(COMMANDS)
each_command_with_fields = over(WITH_FIELDS)


def sample_command(snake, fields):
    return getattr(Command, snake)(*sample_args(fields))



# --- static constructors -------------------------------------------------------------------------


@each_command
def test_constructor_is_a_static_method_named_after_the_command(name, snake, fields):
    constructor = getattr(Command, snake)
    parameters = [field for field, _, _ in fields]
    assert isinstance(Command.__dict__[snake], staticmethod)
    assert constructor.__name__ == snake
    assert constructor.__qualname__ == f"Command.{snake}"
    assert constructor.__doc__ is None
    assert constructor.__text_signature__ == "(" + ", ".join(parameters) + ")"
    signature = inspect.signature(constructor)
    assert list(signature.parameters) == parameters
    for parameter in signature.parameters.values():
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert parameter.default is inspect.Parameter.empty


@pytest.mark.parametrize("snake", FIELDLESS)
def test_fieldless_constructor_takes_no_arguments(snake):
    constructor = getattr(Command, snake)
    assert type(constructor()) is getattr(Command, NAMES[SNAKES.index(snake)])
    for call in (lambda: constructor(1), lambda: constructor(None), lambda: constructor(x=1)):
        with pytest.raises(TypeError) as error:
            call()
        assert str(error.value).startswith(f"Command.{snake}() takes no ")


@each_command_with_fields
def test_constructor_refuses_a_wrong_set_of_arguments(name, snake, fields):
    constructor = getattr(Command, snake)
    args = sample_args(fields)
    first = fields[0][0]
    calls = {
        "missing": lambda: constructor(*args[:-1]),
        "none at all": lambda: constructor(),
        "surplus": lambda: constructor(*args, 1),
        "repeated": lambda: constructor(*args, **{first: args[0]}),
        "unknown keyword": lambda: constructor(*args, bogus=1),
    }
    for what, call in calls.items():
        with pytest.raises(TypeError) as error:
            call()
        assert str(error.value).startswith(f"Command.{snake}()"), what


class Keyword(str):
    """A keyword name whose methods all say something else."""

    def __str__(self):
        return "something else"

    def __eq__(self, other):
        raise AssertionError("__eq__ called")

    def __hash__(self):
        return hash(str.__str__(self))


def test_keywords_are_matched_and_named_by_their_characters():
    assert str(Command.resource_delete(**{Keyword("resource_id"): 9})) == "ResourceDelete 9"
    record = Command.quit()._0
    assert str(Command.Quit(**{Keyword("_0"): record})) == "Quit"
    refusals = [
        (lambda: Command.resource_delete(**{Keyword("bogus"): 1}),
         unexpected_keyword("Command.resource_delete", "bogus")),
        (lambda: Command.resource_delete(7, **{Keyword("resource_id"): 2}),
         multiple_values("Command.resource_delete", "resource_id")),
        (lambda: Command.Quit(**{Keyword("bogus"): record}),
         unexpected_keyword("Command_Quit.__new__", "bogus")),
        (lambda: Command.Quit(record, **{Keyword("_0"): record}),
         multiple_values("Command_Quit.__new__", "_0")),
    ]
    for call, message in refusals:
        with pytest.raises(TypeError) as error:
            call()
        assert str(error.value) == message


@each_command_with_fields
def test_constructor_takes_every_parameter_by_keyword(name, snake, fields):
    constructor = getattr(Command, snake)
    args = sample_args(fields)
    keywords = {field: value for (field, _, _), value in reversed(list(zip(fields, args)))}
    assert str(constructor(**keywords)) == str(constructor(*args))


@each_command
def test_every_call_returns_a_new_command_of_its_variant(name, snake, fields):
    first, second = sample_command(snake, fields), sample_command(snake, fields)
    assert first is not second
    assert type(first) is getattr(Command, name)
    assert isinstance(first, Command)


# --- None ----------------------------------------------------------------------------------------


@each_field()
def test_none_is_refused_left_out_or_defaulted_as_the_field_says(surface, rule, position):
    field, kind, none = rule.fields[position]
    if none == REQUIRED:
        with pytest.raises(TypeError) as error:
            built_with(surface, rule, position, None)
        assert str(error.value).startswith(argument(field) + "'NoneType' object ")
    elif none == ABSENT:
        # Exactly the field's own piece of the line goes.
        given = built_with(surface, rule, position, SAMPLES[kind]).split(" ")
        left_out = built_with(surface, rule, position, None).split(" ")
        assert any(given[:at] + given[at + 1:] == left_out for at in range(len(given))), (given, left_out)
    else:
        # The default goes in, exactly as if it had been given.
        assert built_with(surface, rule, position, None) == built_with(surface, rule, position, none)


@pytest.mark.parametrize("surface, rule", [
    pytest.param(surface, rule, id=f"{surface}.{rule.constructor}")
    for surface in SURFACES for rule in RULES if (rule.fields if surface == "Command" else rule.method_fields)
], indirect=["surface"])
def test_all_none_names_the_first_required_parameter(surface, rule):
    required = [field for field, _, none in rule.fields if none == REQUIRED]
    if not required:
        assert surface.line(rule, [None] * len(rule.fields)).split(" ")[0] == rule.keyword
        return
    with pytest.raises(TypeError) as error:
        surface.line(rule, [None] * len(rule.fields))
    assert str(error.value).startswith(argument(required[0]))


# --- integers ------------------------------------------------------------------------------------


@each_field(INTEGER_WIDTHS)
def test_integer_field_accepts_exactly_its_width(surface, rule, position):
    field, kind, _ = rule.fields[position]
    low, high = INTEGER_WIDTHS[kind]
    for value in (low, high):
        tokens = built_with(surface, rule, position, value).split(" ")
        assert any(token == str(value) or token.endswith(f"={value}") for token in tokens), tokens
    for value in (low - 1, high + 1):
        with pytest.raises(OverflowError) as error:
            built_with(surface, rule, position, value)
        assert field not in str(error.value)
        assert not names_an_argument(str(error.value))


@pytest.mark.parametrize("kind, value", [
    (U8, 256), (U16, 65536), (U32, 4294967296), (I16, 32768), (I16, -32769),
])
def test_out_of_range_integer_message(kind, value):
    # Values that fit a machine integer but not the field: the fixed message.
    _, rule, position = every_field((kind,), ("Command",))[0].values
    with pytest.raises(OverflowError) as error:
        built_with(ConstructorSurface(), rule, position, value)
    assert error.value.args == (INTEGER_OUT_OF_RANGE,)


@pytest.mark.parametrize("snake, args, message", [
    # A negative value for an unsigned 32-bit field, and values beyond 64 bits,
    # fail in the interpreter's own conversion and keep its message.
    ("resource_delete", (-1,), None),
    ("play_file", (5, "f", None, None, None, None, 2**63), None),
    ("play_file", (5, "f", None, None, None, None, -(2**63) - 1), None),
    ("resource_delete", (2**100,), None),
    ("play_tone", (5, -(2**100), None, None, None, None), None),
])
def test_integer_beyond_the_machine_integer_keeps_the_interpreters_message(snake, args, message):
    with pytest.raises(OverflowError) as error:
        getattr(Command, snake)(*args)
    assert str(error.value) != INTEGER_OUT_OF_RANGE
    assert not names_an_argument(str(error.value))


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, value, log=None, name=None):
        self.value, self.log, self.name = value, log, name

    def __index__(self):
        if self.log is not None:
            self.log.append(self.name)
        return self.value


class IntSubclass(int):
    pass


@pytest.mark.parametrize("value, text", [
    (Index(9), "9"), (IntSubclass(9), "9"), (numpy.uint8(9), "9"), (numpy.int64(9), "9"),
    (True, "1"), (False, "0"),
])
def test_integer_field_takes_any_index_object(value, text):
    assert str(Command.resource_delete(value)) == f"ResourceDelete {text}"
    assert str(Command.audio_send(1, 2, None, None, value, None, None, None, None, None)) == \
        f"AudioSend 1 2 Volume={text}"


def test_index_object_out_of_range_overflows():
    with pytest.raises(OverflowError) as error:
        Command.play_tone(5, None, None, None, Index(256), None)
    assert error.value.args == (INTEGER_OUT_OF_RANGE,)


class Raising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


def test_errors_of_index_objects():
    # A type error gets the parameter's name; any other error passes unchanged.
    with pytest.raises(TypeError) as error:
        Command.resource_delete(Raising(TypeError("nope")))
    assert error.value.args == (argument("resource_id") + "nope",)
    with pytest.raises(ValueError, match=r"^boom$"):
        Command.resource_delete(Raising(ValueError("boom")))
    with pytest.raises(TypeError, match="^" + argument("resource_id") + "__index__ returned non-int"):
        Command.resource_delete(Index("1"))
    # A message without a UTF-8 form keeps its text.
    with pytest.raises(TypeError) as error:
        Command.resource_delete(Raising(TypeError("lone \udc80")))
    assert str(error.value) == argument("resource_id") + "lone \udc80"


@each_field(INTEGER_WIDTHS)
def test_integer_field_refuses_non_integers(surface, rule, position):
    field, _, none = rule.fields[position]
    for value, type_name in WRONG_OBJECTS["int"]:
        if value is None and none != REQUIRED:
            continue
        with pytest.raises(TypeError) as error:
            built_with(surface, rule, position, value)
        assert str(error.value) == argument(field) + f"'{type_name}' object cannot be interpreted as an integer"


# --- booleans, texts and value types -------------------------------------------------------------


@each_field((BOOL, STR) + VALUE_CLASSES)
def test_field_refuses_objects_of_another_type(surface, rule, position):
    field, kind, _ = rule.fields[position]
    for value, type_name in WRONG_OBJECTS[kind]:
        with pytest.raises(TypeError) as error:
            built_with(surface, rule, position, value)
        assert str(error.value) == cannot_convert(field, type_name, kind)


@pytest.mark.parametrize("value, text", [
    (numpy.bool_(True), "1"), (numpy.bool_(False), "0"), (numpy.True_, "1"), (numpy.False_, "0"),
])
def test_boolean_field_takes_numpy_booleans(value, text):
    assert str(Command.calls_set_accepting(7, value)) == f"CallsSetAccepting 7 {text}"
    assert str(Command.resource_create_rtp_channel(value)) == f"ResourceCreateRtpChannel InBandDTMFEnabled={text}"


def test_boolean_is_recognised_by_the_numpy_type_name():
    lookalike = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: True})
    assert str(Command.calls_set_accepting(7, lookalike())) == "CallsSetAccepting 7 1"
    elsewhere = type("bool_", (), {"__module__": "mylib", "__bool__": lambda self: True})
    for refused, type_name in ((elsewhere(), "bool_"), (numpy.array(True), "ndarray")):
        with pytest.raises(TypeError) as error:
            Command.calls_set_accepting(7, refused)
        assert error.value.args == (cannot_convert("accepting", type_name, "bool"),)


def class_without_module(name, **namespace):
    """A class with no __module__ at all, as type() makes it where the
    globals hold no __name__."""
    scope = {"name": name, "namespace": namespace}
    exec("made = type(name, (), namespace)", scope)
    assert "__module__" not in vars(scope["made"])
    return scope["made"]


def raising(error):
    def hook(self):
        raise error

    return hook


class ModuleName(str):
    pass


# Objects that come near a boolean, the error each one gets (its message
# from the parameter's name; None: accepted as false).
NEAR_BOOLEANS = [
    pytest.param(class_without_module("X")(), TypeError, lambda field: cannot_convert(field, "X", "bool"),
                 id="no __module__"),
    pytest.param(class_without_module("bool_")(), TypeError, lambda field: cannot_convert(field, "bool_", "bool"),
                 id="bool_ without __module__"),
    pytest.param(type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: 1})(), TypeError,
                 lambda field: argument(field) + "__bool__ should return bool, returned int",
                 id="__bool__ returns int"),
    pytest.param(type("bool", (), {"__module__": "numpy", "__bool__": raising(TypeError("own"))})(), TypeError,
                 lambda field: argument(field) + "own", id="__bool__ raises TypeError"),
    pytest.param(type("bool_", (), {"__module__": "numpy", "__bool__": raising(ValueError("boom"))})(), ValueError,
                 lambda field: "boom", id="__bool__ raises ValueError"),
    pytest.param(type("bool_", (), {"__module__": ModuleName("numpy"), "__bool__": lambda self: False})(), None, None,
                 id="numpy as a str subclass"),
]


@each_field((BOOL,))
@pytest.mark.parametrize("value, error, message", NEAR_BOOLEANS)
def test_boolean_field_near_booleans(surface, rule, position, value, error, message):
    if error is None:
        assert built_with(surface, rule, position, value) == built_with(surface, rule, position, False)
    else:
        with pytest.raises(error) as raised:
            built_with(surface, rule, position, value)
        assert type(raised.value) is error
        assert str(raised.value) == message(rule.fields[position].name)


# An int whose digits, read as the fields of a str, give a UTF-8 form of 5
# bytes at an unmapped address: taken for a str and compared with "numpy", it
# crashes the interpreter.
WILD_MODULE = (4 << 60) + (5 << 120) + (0x01414141 << 180) + (0x4141 << 210)


@pytest.mark.parametrize("surface", ["Command", "PellacorClient"])
def test_boolean_field_refuses_a_class_whose_module_is_no_str(surface):
    cases = []
    for case in every_field((BOOL,), (surface,)):
        _, rule, position = case.values
        name = rule.constructor if surface == "Command" else rule.method
        cases.append((name, plain_args(rule.fields), position, rule.fields[position].name))
    output = run_python(f"""
        import json, sys
        sys.path.insert(0, {str(TESTS)!r})
        from messages import cannot_convert
        from pellacor import client, commands
        function_of = commands.Command if {surface == "Command"} else client.PellacorClient("127.0.0.1", None, None,
                                                                                              None, None)
        outcomes = []
        for snake, args, position, field in {cases!r}:
            for module in ({WILD_MODULE}, None, 7, b"numpy", ["numpy"]):
                for name in ("X", "bool_", "bool"):
                    args[position] = type(name, (), {{"__module__": module, "__bool__": lambda self: True}})()
                    try:
                        getattr(function_of, snake)(*args)
                    except TypeError as error:
                        outcomes.append(str(error) == cannot_convert(field, name, "bool"))
                    else:
                        outcomes.append(False)
        print(json.dumps(outcomes))
    """)
    outcomes = json.loads(output)
    assert len(outcomes) == len(cases) * 15
    assert all(outcomes)


class Text(str):
    def __str__(self):
        return "something else"


def test_text_field_takes_str_subclasses_as_their_text():
    assert str(Command.call_clear(7, Text("normal"))) == "CallClear 7 Reason=normal"
    assert str(Command.resource_create_transport_channel(Text(""))) == "ResourceCreateTransportChannel "


@pytest.mark.parametrize("snake, args", [
    ("resource_create_transport_channel", ("\ud800",)),
    ("call_clear", (7, "a\udfffb")),
    ("login", ("user", "\udc80", None, None, None)),
])
def test_text_without_utf8_form_raises_the_encoding_error(snake, args):
    with pytest.raises(UnicodeEncodeError) as error:
        getattr(Command, snake)(*args)
    assert type(error.value) is UnicodeEncodeError
    assert not names_an_argument(str(error.value))


def test_arguments_are_converted_in_parameter_order():
    log = []
    Command.call_make(Index(7, log, "resource_id"), "100", Index(1, log, "timeout"), None, None,
                      Index(2, log, "privacy"), Index(3, log, "screen"))
    assert log == ["resource_id", "timeout", "privacy", "screen"]


def test_conversion_stops_at_the_first_failure():
    log = []
    with pytest.raises(TypeError, match="^" + argument("address")):
        Command.call_make(Index(7, log, "resource_id"), 100, Index(1, log, "timeout"), None, None, None, None)
    assert log == ["resource_id"]
    # An overflow early on wins over a type error later on.
    with pytest.raises(OverflowError):
        Command.audio_send(1, 2, 256, None, "loud", None, None, None, None, None)
    with pytest.raises(TypeError, match="^" + argument("source_channel")):
        Command.audio_send(1, 2, "x", None, 32768, None, None, None, None, None)


def test_value_arguments_are_copied_into_the_command():
    command = Command.play_file(5, "f", AudioFormatType.AIFF, None, Channels.Stereo, None, None)
    assert str(command) == str(Command.PlayFile(command._0)) == "PlayFile 5 f Type=AIFF Channels=2"


# --- class Command -------------------------------------------------------------------------------


def test_command_class_identity():
    assert Command.__name__ == Command.__qualname__ == "Command"
    assert Command.__module__ == "builtins"
    assert Command.__doc__ in (None, "")
    assert Command.__bases__ == (object,)


def test_command_has_no_constructor():
    with pytest.raises(TypeError, match=f"^{no_constructor('Command')}$"):
        Command()


def test_command_may_be_derived_but_not_instantiated():
    class Derived(Command):
        pass

    with pytest.raises(TypeError, match=f"^{no_constructor('Derived')}$"):
        Derived()
    assert Derived.Quit is Command.Quit
    assert type(Derived.quit()) is Command.Quit


def test_command_members_stand_in_command_order():
    keys = list(Command.__dict__)
    classes = [key for key in keys if isinstance(Command.__dict__[key], type)]
    statics = [key for key in keys if isinstance(Command.__dict__[key], staticmethod)]
    assert classes == NAMES
    assert statics == SNAKES
    assert keys.index("__str__") < keys.index(classes[0])
    assert keys.index(classes[-1]) < keys.index(statics[0])
    assert [key for key in keys if not key.startswith("__") and key not in NAMES + SNAKES] == []


def test_command_defines_no_comparison_hash_or_repr():
    for slot in ("__eq__", "__ne__", "__lt__", "__hash__", "__repr__", "__init__"):
        assert slot not in Command.__dict__, slot
    assert Command.__eq__ is object.__eq__
    assert Command.__hash__ is object.__hash__
    assert Command.__repr__ is object.__repr__


def test_commands_compare_by_identity_and_hash_by_identity():
    first, second = Command.resource_delete(7), Command.resource_delete(7)
    assert first == first
    assert first != second
    assert hash(first) == object.__hash__(first)
    assert len({first, second}) == 2
    with pytest.raises(TypeError):
        first < second  # noqa: B015


def test_class_attribute_is_the_variant_class_not_the_constructor():
    command = Command.quit()
    assert type(command) is Command.Quit
    assert Command.Quit.__name__ == "Command_Quit"
    assert Command.Quit is not Command.quit
    assert Command.Quit is Command.Quit


def test_class_attributes_and_constructors_are_found_through_instances_and_variants():
    command = Command.quit()
    assert command.Login is Command.Login
    assert Command.Quit.Login is Command.Login
    assert str(command.resource_delete(7)) == "ResourceDelete 7"
    assert str(Command.Quit.resource_delete(resource_id=8)) == "ResourceDelete 8"
    assert str(command.quit()) == "Quit"


class Subclasses:
    """Python classes derived from Command, each trying to get an instance
    that no constructor of the module built."""

    class Plain(Command):
        pass

    class OwnNew(Command):
        def __new__(cls, *args):
            return object.__new__(cls)

    class SuperNew(Command):
        def __new__(cls, *args):
            return super().__new__(cls)

    class VariantNew(Command):
        def __new__(cls, *args):
            return Command.Quit.__new__(cls, Command.quit()._0)

    class Mixed(type("Mixin", (), {"__new__": lambda cls, *args: object.__new__(cls)}), Command):
        pass


@pytest.mark.parametrize("make", [
    pytest.param(lambda: object.__new__(Subclasses.Plain), id="object.__new__"),
    pytest.param(lambda: Subclasses.OwnNew(), id="own __new__"),
    pytest.param(lambda: Subclasses.SuperNew(), id="super().__new__"),
    pytest.param(lambda: Subclasses.VariantNew(), id="a variant's __new__"),
    pytest.param(lambda: Subclasses.Mixed(), id="a mixin's __new__"),
    pytest.param(lambda: type("Later", (Command,), {})(), id="plain"),
])
def test_python_subclass_of_command_gets_no_instance(make):
    with pytest.raises(TypeError):
        make()


def test_python_subclass_with_new_put_in_later_gets_no_instance():
    class Derived(Command):
        pass

    Derived.__new__ = staticmethod(lambda cls, *args: object.__new__(cls))  # a Python class stays mutable
    with pytest.raises(TypeError, match=r"^object.__new__\(Derived\) is not safe, use builtins.Command.__new__\(\)$"):
        Derived()


def all_command_classes():
    """Command, its variant classes and its record classes, with the
    expression that names each."""
    classes = [("Command", Command)]
    for name, snake, fields in COMMANDS:
        classes.append((f"Command.{name}", getattr(Command, name)))
        record = getattr(Command, snake)(*plain_args(fields))._0
        classes.append((f"type(Command.{snake}(*{plain_args(fields)!r})._0)", type(record)))
    return classes


@pytest.mark.parametrize("cls", [pytest.param(cls, id=expression) for expression, cls in all_command_classes()])
def test_class_is_immutable(cls):
    assert_immutable(cls)


def test_no_class_hands_out_an_unconstructed_command():
    # Command first: a Python __new__ on a variant calls on Command's.
    outcomes = replace_new([expression for expression, _ in all_command_classes()])
    assert outcomes == {expression: "refused" for expression, _ in all_command_classes()}


def test_repr_of_a_command_is_the_default_naming_its_variant():
    assert re.fullmatch(r"<builtins\.Command_GetVersion object at 0x[0-9a-f]+>", repr(Command.get_version()))


# --- variant classes -----------------------------------------------------------------------------


@each_command
def test_variant_class_shape(name, snake, fields):
    variant = getattr(Command, name)
    assert isinstance(variant, type)
    assert variant.__name__ == variant.__qualname__ == f"Command_{name}"
    assert variant.__module__ == "builtins"
    assert variant.__bases__ == (Command,)
    assert variant.__doc__ in (None, "")
    assert variant.__text_signature__ == "(_0)"
    assert variant.__match_args__ == ("_0",)
    assert variant.__str__ is Command.__str__
    own = {"__new__", "__len__", "__getitem__", "_0", "__match_args__", "__doc__", "__module__"}
    assert set(variant.__dict__) == own


@each_command
def test_variant_holds_one_record(name, snake, fields):
    command = sample_command(snake, fields)
    assert len(command) == 1
    record = command._0
    assert type(record).__name__ == name
    assert type(command[0]) is type(record)
    assert command._0 is not command._0
    assert command[0] is not command[0]
    with pytest.raises(IndexError, match=f"^{INDEX_OUT_OF_RANGE}$"):
        command[1]
    with pytest.raises(IndexError, match=f"^{INDEX_OUT_OF_RANGE}$"):
        command[4294967295]
    for index in (-1, 2**32):
        with pytest.raises(OverflowError):
            command[index]
    with pytest.raises(TypeError, match="^" + argument("idx")):
        command["0"]
    assert type(command[Index(0)]) is type(record)
    # Length and subscript only: not a sequence.
    for call in (lambda: iter(command), lambda: reversed(command), lambda: record in command):
        with pytest.raises(TypeError):
            call()


@each_command
def test_record_rebuilds_the_same_command(name, snake, fields):
    command = sample_command(snake, fields)
    variant = getattr(Command, name)
    rebuilt = variant(command._0)
    assert type(rebuilt) is variant
    assert rebuilt is not command
    assert str(rebuilt) == str(command)
    assert str(variant(_0=command[0])) == str(command)
    assert str(command) == str(command)


@each_command
def test_variant_refuses_foreign_records(name, snake, fields):
    variant = getattr(Command, name)
    other_name, other_snake, other_fields = COMMANDS[(NAMES.index(name) + 1) % len(COMMANDS)]
    foreign = sample_command(other_snake, other_fields)._0
    with pytest.raises(TypeError) as error:
        variant(foreign)
    assert str(error.value) == cannot_convert("_0", other_name, name)
    command = sample_command(snake, fields)
    for wrong in (None, command, 0):
        with pytest.raises(TypeError, match="^" + argument("_0")):
            variant(wrong)
    for call in (lambda: variant(), lambda: variant(command._0, command._0), lambda: variant(x=command._0)):
        with pytest.raises(TypeError) as error:
            call()
        assert str(error.value).startswith(f"Command_{name}.__new__()")


@each_command
def test_record_class_is_opaque(name, snake, fields):
    record = sample_command(snake, fields)._0
    record_class = type(record)
    assert record_class.__name__ == record_class.__qualname__ == name
    assert record_class.__module__ == "builtins"
    assert record_class.__bases__ == (object,)
    assert record_class.__doc__ in (None, "")
    assert getattr(record_class, "__text_signature__", None) is None
    assert set(record_class.__dict__) <= {"__new__", "__doc__", "__module__"}
    assert [member for member in dir(record) if not member.startswith("__")] == []
    assert re.fullmatch(rf"<builtins\.{name} object at 0x[0-9a-f]+>", repr(record))
    with pytest.raises(TypeError, match=f"^{no_constructor(name)}$"):
        record_class()


@each_command
def test_variant_and_record_classes_cannot_be_derived(name, snake, fields):
    for base in (getattr(Command, name), type(sample_command(snake, fields)._0)):
        with pytest.raises(TypeError):
            type("Derived", (base,), {})


@each_command
def test_instances_carry_no_attribute_dictionary(name, snake, fields):
    command = sample_command(snake, fields)
    record = command._0
    for instance in (command, record):
        assert not hasattr(instance, "__dict__")
        with pytest.raises(AttributeError):
            instance.extra = 1
        with pytest.raises(TypeError):
            weakref.ref(instance)
    with pytest.raises(AttributeError):
        command._0 = record
    with pytest.raises(AttributeError):
        del command._0


@each_command
def test_instances_keep_their_class(name, snake, fields):
    command = sample_command(snake, fields)
    record = command._0
    line = str(command)
    other_name, other_snake, other_fields = COMMANDS[(NAMES.index(name) + 1) % len(COMMANDS)]
    other = sample_command(other_snake, other_fields)
    for instance, new_class in [(command, type(other)), (command, type(command)), (command, Command),
                                (record, type(other._0)), (record, type(record))]:
        old_class = type(instance)
        with pytest.raises(TypeError, match=r"^__class__ assignment only supported for mutable types"):
            instance.__class__ = new_class
        assert type(instance) is old_class
    assert str(command) == line
    assert str(getattr(Command, name)(record)) == line


def test_login_cannot_pass_for_quit():
    command = Command.login("alice", "secret", None, None, None)
    with pytest.raises(TypeError):
        command.__class__ = Command.Quit
    match command:
        case Command.Quit(record):
            pytest.fail(f"matched Quit with {record!r}")
        case Command.Login(_):
            pass
        case _:
            pytest.fail("no case matched")


def test_match_binds_the_record():
    command = Command.login("alice", "secret", None, None, 4)
    match command:
        case Command.Logout(record):
            pytest.fail(f"matched Logout with {record!r}")
        case Command.Login(record):
            assert type(record).__name__ == "Login"
            assert str(Command.Login(record)) == "Login alice secret 2 3 4"
        case _:
            pytest.fail("no case matched")


def test_fieldless_command_still_has_a_record():
    command = Command.resource_create_fax()
    assert len(command) == 1
    assert type(command._0).__name__ == "ResourceCreateFax"
    assert str(Command.ResourceCreateFax(command[0])) == "ResourceCreateFax"


def test_building_and_taking_apart_keeps_reference_counts():
    text, ecm, speed = "header" * 3, ECM.ECM64, ConstantWithDescription.Speed2400
    watched = [text, ecm, speed, ECM, Command.FaxSend, Command]
    record_class = type(Command.fax_send(1, 2, 3, None, None, None, None)._0)
    watched.append(record_class)
    before = [sys.getrefcount(item) for item in watched]
    for _ in range(200):
        command = Command.fax_send(1, 2, 3, speed, ecm, text, text)
        str(Command.FaxSend(command._0))
        command[0]
        for bad in (5, "a\n"):
            try:
                str(Command.fax_send(1, 2, 3, speed, ecm, text, bad))
            except (TypeError, ValueError):
                pass
        try:
            Command.FaxSend(Command.quit()._0)
        except TypeError:
            pass
    del command
    gc.collect()
    assert [sys.getrefcount(item) for item in watched] == before


def utf8_size_of_texts(arguments):
    return sum(len(value.encode()) for value in arguments if isinstance(value, str))


# A command holds its own record and its texts, no more: at most what a
# plain-Python object with __slots__ for the same fields takes, besides the
# texts, which the command keeps as UTF-8 and such an object would share.
@each_command
def test_command_takes_the_room_of_its_own_fields(name, snake, fields):
    plain = type("Plain", (), {"__slots__": tuple(field for field, _, _ in fields)})()
    for field, _, _ in fields:
        setattr(plain, field, None)
    arguments = [SAMPLES[kind] if kind != STR else "Zoë" * (position + 1)
                 for position, (_, kind, _) in enumerate(fields)]
    command = getattr(Command, snake)(*arguments)
    texts = utf8_size_of_texts(arguments)
    assert sys.getsizeof(command) - texts <= sys.getsizeof(plain)
    assert sys.getsizeof(command._0) == sys.getsizeof(command)
    if texts:
        longer = getattr(Command, snake)(*[value * 100 if isinstance(value, str) else value for value in arguments])
        assert sys.getsizeof(longer) - sys.getsizeof(command) == 99 * texts


# Copying into a record and back keeps every text, however long and
# whatever its characters.
def test_long_and_wide_texts_survive_the_record():
    texts = ["a" * 5000, "Zoë" * 2000, "\U0001f4de" * 1000]
    command = Command.rtp_channel_start_receiving(5, *texts, PayloadType.PCMA, 101, 1, 20, 200)
    rebuilt = Command.RtpChannelStartReceiving(command[0])
    assert str(rebuilt) == str(command) == (
        f"RtpChannelStartReceiving 5 SenderControlAddress={texts[0]} ReceiverDataAddress={texts[1]} "
        f"ReceiverControlAddress={texts[2]} PayloadType=PCMA RFC2833PayloadType=101 RtpSessionId=1 "
        "JitterBufferLengthMin=20 JitterBufferLengthMax=200")
