"""The value classes ECM and Channels and the constants classes
AudioFormatType, PayloadType, ToneType and ConstantWithDescription, as found
on the submodule commands, and how their values go on the line."""

import operator
import re
import weakref

import pytest

import pellacor
from pellacor import commands

from conftest import assert_immutable, replace_new, run_python
from messages import argument, cannot_convert, no_attribute, no_attribute_named_by, no_constructor

Command = commands.Command

ENUMERATIONS = {
    "ECM": [("No", 0), ("ECM64", 64), ("ECM128", 128), ("ECM256", 256)],
    "Channels": [("Mono", 1), ("Stereo", 2)],
}

CATALOGUE = {
    "AudioFormatType": {name: name for name in ("WAV", "AU", "AIFF", "L16", "PCMA", "PCMU")},
    "PayloadType": {name: name for name in (
        "PCMU", "GSM", "G723", "LPC", "PCMA", "G722", "QCELP", "CN", "G728", "G729")},
    "ToneType": {name: name for name in ("Dial", "Ringing", "Busy", "Congestion", "CallWaiting")},
    "ConstantWithDescription": {
        "Speed2400": "2400", "Speed4800": "4800", "Speed7200": "7200", "Speed9600": "9600",
        "Speed12000": "12000", "Speed14400": "14400", "FaxModeT30": "T30", "FaxModeT38": "T38",
        "ResolutionStandard": "Standard", "ResolutionFine": "Fine", "ResolutionSuperFine": "SuperFine",
        "PaperA4": "A4", "PaperB4": "B4", "PaperA3": "A3", "PaperLetter": "Letter", "PaperLegal": "Legal",
        "DocumentTiff": "TIFF", "DocumentPdf": "PDF",
    },
}

CLASS_NAMES = [*ENUMERATIONS, *CATALOGUE]

# One command per constants class that writes the value under a key.
RENDER = {
    "AudioFormatType": lambda value: (Command.play_file(5, "f", value, None, None, None, None), "PlayFile 5 f Type="),
    "PayloadType": lambda value: (
        Command.rtp_channel_start_receiving(5, None, None, None, value, None, None, None, None),
        "RtpChannelStartReceiving 5 PayloadType="),
    "ToneType": lambda value: (Command.play_tone(5, None, None, value, None, None), "PlayTone 5 Tone="),
    "ConstantWithDescription": lambda value: (Command.document_prepare(3, value, None), "DocumentPrepare 3 PaperSize="),
}


def members(cls):
    return [(name, value) for name, value in vars(cls).items() if isinstance(value, cls)]


def all_values():
    cases = []
    for class_name in CLASS_NAMES:
        cls = getattr(commands, class_name)
        cases += [pytest.param(value, id=f"{class_name}.{name}") for name, value in members(cls)]
    return cases


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_class_identity(class_name):
    cls = getattr(commands, class_name)
    assert isinstance(cls, type)
    assert cls.__name__ == cls.__qualname__ == class_name
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    assert cls.__doc__ in (None, "")
    assert getattr(commands, class_name) is cls


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_class_has_no_constructor(class_name):
    cls = getattr(commands, class_name)
    with pytest.raises(TypeError, match=f"^{no_constructor(class_name)}$"):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_class_defines_no_comparison_or_hash(class_name):
    cls = getattr(commands, class_name)
    assert cls.__eq__ is object.__eq__
    assert cls.__hash__ is object.__hash__
    first, second = members(cls)[0][1], members(cls)[1][1]
    assert first == first
    assert first != second
    assert hash(first) == object.__hash__(first)
    with pytest.raises(TypeError):
        first < second  # noqa: B015


@pytest.mark.parametrize("value", all_values())
def test_value_carries_no_attribute_dictionary(value):
    assert not hasattr(value, "__dict__")
    with pytest.raises(AttributeError):
        value.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(value)


@pytest.mark.parametrize("class_name", CLASS_NAMES)
def test_class_is_immutable(class_name):
    assert_immutable(getattr(commands, class_name))


def test_no_class_hands_out_an_unconstructed_value():
    expressions = [f"commands.{class_name}" for class_name in CLASS_NAMES]
    assert replace_new(expressions) == {expression: "refused" for expression in expressions}


@pytest.mark.parametrize("value", all_values())
def test_value_keeps_its_class(value):
    cls = type(value)
    with pytest.raises(TypeError, match=r"^__class__ assignment only supported for mutable types"):
        value.__class__ = cls
    assert type(value) is cls


@pytest.mark.parametrize("value", all_values())
def test_value_is_no_integer_index(value):
    with pytest.raises(TypeError):
        operator.index(value)
    with pytest.raises(TypeError, match="^" + argument("resource_id")):
        Command.resource_delete(value)


# --- ECM and Channels ----------------------------------------------------------------------------


@pytest.mark.parametrize("class_name", ENUMERATIONS)
def test_enumeration_members_in_order(class_name):
    cls = getattr(commands, class_name)
    assert [(name, int(value)) for name, value in members(cls)] == ENUMERATIONS[class_name]
    assert [name for name in vars(cls) if not name.startswith("__")] == [name for name, _ in ENUMERATIONS[class_name]]


@pytest.mark.parametrize("class_name, name, number", [
    (class_name, name, number) for class_name, entries in ENUMERATIONS.items() for name, number in entries])
def test_enumeration_member(class_name, name, number):
    cls = getattr(commands, class_name)
    member = getattr(cls, name)
    assert type(member) is cls
    assert member is getattr(cls, name)
    assert repr(member) == f"{class_name}.{name}"
    assert int(member) == number
    assert type(int(member)) is int


def test_repr_makes_no_class():
    # The repr of a Channels value once made ECM on the way, and when that
    # failed, returned its text with the MemoryError still set.
    pytest.importorskip("_testcapi")
    output = run_python("""
        import _testcapi
        from pellacor import commands
        mono = commands.Channels.Mono
        outcomes = set()
        for n in range(300):
            _testcapi.set_nomemory(n, n + 1)  # that one allocation fails
            try:
                outcomes.add(repr(mono))
            except BaseException as error:
                outcomes.add(type(error).__name__)
            finally:
                _testcapi.remove_mem_hooks()
        print(sorted(outcomes))
    """)
    assert output.strip() in ("['Channels.Mono']", "['Channels.Mono', 'MemoryError']")


@pytest.mark.parametrize("member, number", ENUMERATIONS["ECM"])
def test_ecm_is_written_as_its_number(member, number):
    value = getattr(commands.ECM, member)
    assert str(Command.fax_receive(1, 2, 3, None, value, None)) == f"FaxReceive 1 2 3 UseECM={number}"
    assert str(Command.fax_send(1, 2, 3, None, value, None, None)) == f"FaxSend 1 2 3 UseECM={number}"


@pytest.mark.parametrize("member, number", ENUMERATIONS["Channels"])
def test_channels_are_written_as_their_number(member, number):
    value = getattr(commands.Channels, member)
    assert str(Command.play_file(5, "f", None, None, value, None, None)) == f"PlayFile 5 f Channels={number}"
    assert str(Command.recorder_start_to_file(6, "f", None, None, value, None, None, None, None, None)) == \
        f"RecorderStartToFile 6 f Channels={number}"


# --- constants classes ---------------------------------------------------------------------------


@pytest.mark.parametrize("class_name", CATALOGUE)
def test_constants_class_holds_its_catalogue(class_name):
    cls = getattr(commands, class_name)
    assert {name for name, _ in members(cls)} == set(CATALOGUE[class_name])
    assert [name for name in vars(cls) if not name.startswith("__")] == [name for name, _ in members(cls)]
    for name in CATALOGUE[class_name]:
        assert type(getattr(cls, name)) is cls
        assert getattr(cls, name) is getattr(cls, name)


@pytest.mark.parametrize("class_name", CATALOGUE)
def test_constant_has_no_slots_of_its_own(class_name):
    cls = getattr(commands, class_name)
    value = members(cls)[0][1]
    assert cls.__repr__ is object.__repr__
    assert cls.__str__ is object.__str__
    assert re.fullmatch(rf"<builtins\.{class_name} object at 0x[0-9a-f]+>", repr(value))
    with pytest.raises(TypeError):
        int(value)


@pytest.mark.parametrize("class_name, name, text", [
    pytest.param(class_name, name, text, id=f"{class_name}.{name}")
    for class_name, entries in CATALOGUE.items() for name, text in entries.items()])
def test_constant_is_written_as_its_name_text(class_name, name, text):
    command, head = RENDER[class_name](getattr(getattr(commands, class_name), name))
    assert str(command) == head + text


def test_constant_with_description_serves_every_field_of_its_type():
    value = commands.ConstantWithDescription.FaxModeT30
    assert str(Command.fax_receive(1, 2, 3, value, None, None)) == "FaxReceive 1 2 3 FaxMode=T30"
    assert str(Command.fax_send(1, 2, 3, value, None, None, None)) == "FaxSend 1 2 3 Speed=T30"
    assert str(Command.document_add_file(3, "f", value)) == "DocumentAddFile 3 f Transformation=T30"
    assert str(Command.document_prepare(3, value, value)) == "DocumentPrepare 3 PaperSize=T30 Resolution=T30"
    assert str(Command.document_save(3, "f", None, value)) == "DocumentSave 3 f DocumentType=T30"


def test_constants_of_equal_name_text_stay_of_their_own_class():
    # PCMU and PCMA are both audio formats and payload types.
    with pytest.raises(TypeError, match="^" + cannot_convert("audio_type", "PayloadType", "AudioFormatType")):
        Command.play_file(5, "f", commands.PayloadType.PCMU, None, None, None, None)
    with pytest.raises(TypeError, match="^" + cannot_convert("payload_type", "AudioFormatType", "PayloadType")):
        Command.rtp_channel_start_sending(5, "1", None, None, None, commands.AudioFormatType.PCMA, None, None)


# --- where the classes are found -----------------------------------------------------------------


def test_value_classes_are_found_on_commands_only():
    for class_name in CLASS_NAMES:
        assert getattr(commands, class_name) is getattr(commands, class_name)
    assert commands.__all__ == ["Command"]
    assert pellacor.__all__ == ["sum_as_string", "client", "commands"]
    public = {name for name in vars(commands) if not name.startswith("_")}
    assert public <= {"Command", *CLASS_NAMES}
    for module in (pellacor, pellacor.client):
        for class_name in CLASS_NAMES:
            assert not hasattr(module, class_name)
    for class_name in CLASS_NAMES:
        assert not hasattr(Command, class_name)


class Name(str):
    """An attribute name whose methods all fail."""

    def __eq__(self, other):
        raise AssertionError("__eq__ called")

    def __hash__(self):
        return hash(str.__str__(self))

    def __str__(self):
        raise AssertionError("__str__ called")

    def __repr__(self):
        raise AssertionError("__repr__ called")


@pytest.mark.parametrize("name", [
    "Nothing", "Ecm", "ECM ", "", "\ud800", "\udcff", "EC\udc80M", "ECM\x00", Name("Nothing"), Name("\ud800"),
])
def test_unknown_attribute_of_commands_is_an_attribute_error(name):
    with pytest.raises(AttributeError) as error:
        getattr(commands, name)
    assert str(error.value) == no_attribute(str.__str__(name))
    assert getattr(commands, name, "default") == "default"
    assert not hasattr(commands, name)
    assert commands.__all__ == ["Command"]


@pytest.mark.parametrize("name", [5, None, b"ECM", ("ECM",)])
def test_lookup_by_an_object_that_is_no_str_is_an_attribute_error(name):
    with pytest.raises(AttributeError) as error:
        commands.__getattr__(name)
    assert str(error.value) == no_attribute_named_by(type(name).__name__)


def test_value_class_is_found_by_a_str_subclass():
    # Called directly: a lookup in the module's dictionary would call
    # the name's __eq__ itself.
    for class_name in CLASS_NAMES:
        assert commands.__getattr__(Name(class_name)) is getattr(commands, class_name)
    assert all(type(key) is str for key in vars(commands))
