"""The Python face of the command model: the class Command, its 54 static
constructors and class attributes, the variant classes Command_<Name>, the
opaque record classes and the conversion of arguments to field types."""

import gc
import inspect
import json
import re
import sys
import weakref

import numpy
import pytest

from pellacor import client, commands

from conftest import assert_immutable, replace_new, run_python

Command = commands.Command
ECM = commands.ECM
Channels = commands.Channels
AudioFormatType = commands.AudioFormatType
PayloadType = commands.PayloadType
ToneType = commands.ToneType
ConstantWithDescription = commands.ConstantWithDescription

# Field types.
U8, U16, U32, I16, I64 = "u8", "u16", "u32", "i16", "i64"
BOOL, STR = "bool", "str"
VALUE_TYPES = ("ECM", "Channels", "AudioFormatType", "PayloadType", "ToneType", "ConstantWithDescription")
INTEGER_RANGES = {
    U8: (0, 255),
    U16: (0, 65535),
    U32: (0, 4294967295),
    I16: (-32768, 32767),
    I64: (-(2**63), 2**63 - 1),
}

# What a None argument does: refused, field left out, or a default put in.
REQUIRED = "required"
ABSENT = "absent"


def f(name, kind, none=REQUIRED):
    return (name, kind, none)


def rid(name="resource_id"):
    return f(name, U32)


# Every command in protocol order: keyword, static constructor, fields.
COMMANDS = [
    ("ProtocolVersion", "protocol_version", []),
    ("GetVersion", "get_version", []),
    ("Login", "login", [
        f("username", STR), f("password", STR), f("major", U8, 2), f("minor", U8, 3),
        f("revision", U8, ABSENT)]),
    ("Logout", "logout", []),
    ("Quit", "quit", []),
    ("ResourceCreateFrontEnd", "resource_create_frontend", [
        f("reg_incoming_ani", STR, ABSENT), f("reg_incoming_dnis", STR, ABSENT),
        f("reg_incoming_rdn", STR, ABSENT), f("accepting", BOOL, ABSENT)]),
    ("ResourceCreatePlayer", "resource_create_player", []),
    ("ResourceCreateRecorder", "resource_create_recorder", []),
    ("ResourceCreateTransportChannel", "resource_create_transport_channel", [f("transport_type", STR)]),
    ("ResourceCreateRtpChannel", "resource_create_rtp_channel", [f("in_band_dtmf_enabled", BOOL, ABSENT)]),
    ("ResourceCreateSoundDevice", "resource_create_sound_device", [
        f("direction", STR), f("device", STR, ABSENT), f("buffers", U8, ABSENT)]),
    ("ResourceCreateFax", "resource_create_fax", []),
    ("ResourceCreateDocument", "resource_create_document", []),
    ("ResourceDelete", "resource_delete", [rid()]),
    ("ResourceGetStatus", "resource_get_status", [rid()]),
    ("CallMake", "call_make", [
        rid(), f("address", STR), f("timeout", U32, 30000), f("caller_number", STR, ABSENT),
        f("caller_name", STR, ABSENT), f("privacy", U8, 0), f("screen", U8, 1)]),
    ("CallAnswer", "call_answer", [rid()]),
    ("CallClear", "call_clear", [rid(), f("reason", STR, ABSENT)]),
    ("CallTransferConsultation", "call_transfer_consultation", [rid("resource_id1"), rid("resource_id2")]),
    ("CallTransferBlind", "call_transfer_blind", [rid(), f("address", STR), f("use_h450", U8, 1)]),
    ("CallHold", "call_hold", [rid()]),
    ("CallRetrieve", "call_retrieve", [rid()]),
    ("CallSendDTMF", "call_send_dtmf", [
        rid(), f("dtmf_string", STR), f("duration", U32, 300), f("delay", U32, 200),
        f("pause_duration", U32, 2000)]),
    ("CallStopActivity", "call_stop_activity", [rid()]),
    ("CallT38Relay", "call_t38_relay", [rid("resource_id1"), rid("resource_id2")]),
    ("CallsSetAlertingType", "calls_set_alerting_type", [rid(), f("alerting_type", STR)]),
    ("CallsSetAccepting", "calls_set_accepting", [rid(), f("accepting", BOOL)]),
    ("PlayFile", "play_file", [
        rid(), f("file_name", STR), f("audio_type", "AudioFormatType", ABSENT),
        f("sample_rate", U16, ABSENT), f("channels", "Channels", ABSENT), f("index", U32, ABSENT),
        f("skip_bytes", I64, ABSENT)]),
    ("PlayStream", "play_stream", [
        rid("player_id"), rid("transport_channel_id"), f("audio_type", "AudioFormatType", ABSENT),
        f("sample_rate", U16, ABSENT), f("buffer_optimum_size", U32, ABSENT)]),
    ("PlayTone", "play_tone", [
        rid(), f("frequency", U16, ABSENT), f("frequency2", U16, ABSENT), f("tone", "ToneType", ABSENT),
        f("volume", U8, ABSENT), f("duration", U16, ABSENT)]),
    ("PlayStop", "play_stop", [rid()]),
    ("RecorderStartToFile", "recorder_start_to_file", [
        rid(), f("file_name", STR), f("audio_type", "AudioFormatType", ABSENT),
        f("sample_rate", U16, ABSENT), f("channels", "Channels", ABSENT), f("file_offset", I64, ABSENT),
        f("max_duration", U32, ABSENT), f("max_silence", U32, ABSENT), f("voice_trigger", BOOL, ABSENT),
        f("pause_if_empty", BOOL, ABSENT)]),
    ("RecorderStartToStream", "recorder_start_to_stream", [
        rid("recorder_id"), rid("transport_channel_id"), f("audio_type", "AudioFormatType", ABSENT),
        f("sample_rate", U16, ABSENT), f("max_duration", U32, ABSENT), f("max_silence", U32, ABSENT),
        f("voice_trigger", BOOL, ABSENT), f("pause_if_empty", BOOL, ABSENT)]),
    ("RecorderStop", "recorder_stop", [rid()]),
    ("RtpChannelStartReceiving", "rtp_channel_start_receiving", [
        rid(), f("sender_control_address", STR, ABSENT), f("receiver_data_address", STR, ABSENT),
        f("receiver_control_address", STR, ABSENT), f("payload_type", "PayloadType", ABSENT),
        f("rfc2833_payload_type", U8, ABSENT), f("rtp_session_id", U8, ABSENT),
        f("jitter_buffer_length_min", U16, ABSENT), f("jitter_buffer_length_max", U16, ABSENT)]),
    ("RtpChannelStartSending", "rtp_channel_start_sending", [
        rid(), f("receiver_data_address", STR), f("receiver_control_address", STR, ABSENT),
        f("sender_data_address", STR, ABSENT), f("sender_control_address", STR, ABSENT),
        f("payload_type", "PayloadType", ABSENT), f("rfc2833_payload_type", U8, ABSENT),
        f("rtp_session_id", U8, ABSENT)]),
    ("RtpChannelStop", "rtp_channel_stop", [rid()]),
    ("RtpChannelSendDTMF", "rtp_channel_send_dtmf", [
        rid(), f("dtmf_string", STR), f("duration", U32, ABSENT), f("delay", U32, ABSENT),
        f("pause_duration", U32, ABSENT)]),
    ("SoundDeviceStart", "sound_device_start", [rid()]),
    ("SoundDeviceStop", "sound_device_stop", [rid()]),
    ("FaxReceive", "fax_receive", [
        rid("fax_resource_id"), rid("frontend_resource_id"), rid("document_resource_id"),
        f("fax_mode", "ConstantWithDescription", ABSENT), f("use_ecm", "ECM", ABSENT), f("csi", STR, ABSENT)]),
    ("FaxSend", "fax_send", [
        rid("fax_resource_id"), rid("frontend_resource_id"), rid("document_resource_id"),
        f("speed", "ConstantWithDescription", ABSENT), f("use_ecm", "ECM", ABSENT), f("header", STR, ABSENT),
        f("tsi", STR, ABSENT)]),
    ("FaxAbort", "fax_abort", [rid()]),
    ("DocumentAddFile", "document_add_file", [
        rid(), f("file_path", STR), f("transformation", "ConstantWithDescription", ABSENT)]),
    ("DocumentPrepare", "document_prepare", [
        rid(), f("paper_size", "ConstantWithDescription", ABSENT),
        f("resolution", "ConstantWithDescription", ABSENT)]),
    ("DocumentSave", "document_save", [
        rid(), f("file_path", STR), f("multipage", BOOL, ABSENT),
        f("document_type", "ConstantWithDescription", ABSENT)]),
    ("DocumentClear", "document_clear", [rid()]),
    ("AudioSend", "audio_send", [
        rid("source_resource_id"), rid("sink_resource_id"), f("source_channel", U8, ABSENT),
        f("sink_channel", U8, ABSENT), f("volume", I16, ABSENT), f("auto_gain", BOOL, ABSENT),
        f("auto_gain_resolution", U16, ABSENT), f("auto_gain_rise_time", U16, ABSENT),
        f("auto_gain_fall_time", U16, ABSENT), f("auto_gain_kill_time", U16, ABSENT)]),
    ("AudioCancel", "audio_cancel", [rid("source_resource_id"), rid("sink_resource_id")]),
    ("AudioLevelNotificationSend", "audio_level_notification_send", [
        rid(), f("resolution", U16, ABSENT), f("voice_dead_band", U16, ABSENT),
        f("silence_dead_band", U16, ABSENT), f("adaptive_period", U16, ABSENT), f("voice_timer", U16, ABSENT),
        f("silence_timer", U16, ABSENT)]),
    ("AudioLevelNotificationCancel", "audio_level_notification_cancel", [rid()]),
    ("InBandSignalingDetectionEnable", "in_band_signaling_detection_enable", [rid()]),
    ("InBandSignalingDetectionDisable", "in_band_signaling_detection_disable", [rid()]),
    ("GetRtpStatistics", "get_rtp_statistics", [rid()]),
]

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

RANGE_MESSAGE = "out of range integral type conversion attempted"


def sample_args(fields):
    return [SAMPLES[kind] for _, kind, _ in fields]


def plain_args(fields):
    """None wherever it is taken, else a sample: values that a repr carries
    to a child interpreter."""
    return [None if none != REQUIRED else SAMPLES[kind] for _, kind, none in fields]


def every_field(kinds=None):
    """One pytest case per (command, field), optionally limited to some field types."""
    cases = []
    for name, snake, fields in WITH_FIELDS:
        for position, (field, kind, none) in enumerate(fields):
            if kinds is None or kind in kinds:
                cases.append(pytest.param(snake, fields, position, id=f"{snake}.{field}"))
    return cases


def build_with(snake, fields, position, value):
    args = sample_args(fields)
    args[position] = value
    return getattr(Command, snake)(*args)


def over(entries):
    return pytest.mark.parametrize("name, snake, fields", [pytest.param(*entry, id=entry[0]) for entry in entries])


each_command = over(COMMANDS)
each_command_with_fields = over(WITH_FIELDS)


def sample_command(snake, fields):
    return getattr(Command, snake)(*sample_args(fields))


def idle_client():
    """A client never connected: its methods convert their arguments, then
    fail to send."""
    return client.PellacorClient("127.0.0.1", None, None, None, None)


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
         "Command.resource_delete() got an unexpected keyword argument 'bogus'"),
        (lambda: Command.resource_delete(7, **{Keyword("resource_id"): 2}),
         "Command.resource_delete() got multiple values for argument 'resource_id'"),
        (lambda: Command.Quit(**{Keyword("bogus"): record}),
         "Command_Quit.__new__() got an unexpected keyword argument 'bogus'"),
        (lambda: Command.Quit(record, **{Keyword("_0"): record}),
         "Command_Quit.__new__() got multiple values for argument '_0'"),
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


@pytest.mark.parametrize("snake, fields, position", every_field())
def test_none_is_accepted_only_where_the_field_may_be_left_out(snake, fields, position):
    field, kind, none = fields[position]
    if none == REQUIRED:
        with pytest.raises(TypeError) as error:
            build_with(snake, fields, position, None)
        assert str(error.value).startswith(f"argument '{field}': 'NoneType' object ")
    elif none == ABSENT:
        build_with(snake, fields, position, None)
    else:
        # The default goes in, exactly as if it had been given.
        defaulted = str(build_with(snake, fields, position, None))
        assert defaulted == str(build_with(snake, fields, position, none))


@each_command_with_fields
def test_all_none_names_the_first_required_parameter(name, snake, fields):
    constructor = getattr(Command, snake)
    required = [field for field, _, none in fields if none == REQUIRED]
    if not required:
        assert str(constructor(*[None] * len(fields))) == name
        return
    with pytest.raises(TypeError) as error:
        constructor(*[None] * len(fields))
    assert str(error.value).startswith(f"argument '{required[0]}': ")


# --- integers ------------------------------------------------------------------------------------


@pytest.mark.parametrize("snake, fields, position", every_field(INTEGER_RANGES))
def test_integer_field_accepts_exactly_its_width(snake, fields, position):
    field, kind, _ = fields[position]
    low, high = INTEGER_RANGES[kind]
    for value in (low, high):
        tokens = str(build_with(snake, fields, position, value)).split(" ")
        assert any(token == str(value) or token.endswith(f"={value}") for token in tokens), tokens
    for value in (low - 1, high + 1):
        with pytest.raises(OverflowError) as error:
            build_with(snake, fields, position, value)
        assert field not in str(error.value)
        assert not str(error.value).startswith("argument")


@pytest.mark.parametrize("kind, value", [
    (U8, 256), (U16, 65536), (U32, 4294967296), (I16, 32768), (I16, -32769),
])
def test_out_of_range_integer_message(kind, value):
    # Values that fit a machine integer but not the field: the fixed message.
    snake, fields, position = every_field((kind,))[0].values
    with pytest.raises(OverflowError, match=f"^{RANGE_MESSAGE}$"):
        build_with(snake, fields, position, value)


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
    assert str(error.value) != RANGE_MESSAGE
    assert not str(error.value).startswith("argument")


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
    with pytest.raises(OverflowError, match=f"^{RANGE_MESSAGE}$"):
        Command.play_tone(5, None, None, None, Index(256), None)


class Raising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


def test_errors_of_index_objects():
    # A type error gets the parameter's name; any other error passes unchanged.
    with pytest.raises(TypeError, match=r"^argument 'resource_id': nope$"):
        Command.resource_delete(Raising(TypeError("nope")))
    with pytest.raises(ValueError, match=r"^boom$"):
        Command.resource_delete(Raising(ValueError("boom")))
    with pytest.raises(TypeError, match=r"^argument 'resource_id': __index__ returned non-int"):
        Command.resource_delete(Index("1"))
    # A message without a UTF-8 form keeps its text.
    with pytest.raises(TypeError) as error:
        Command.resource_delete(Raising(TypeError("lone \udc80")))
    assert str(error.value) == "argument 'resource_id': lone \udc80"


@pytest.mark.parametrize("snake, fields, position", every_field(INTEGER_RANGES))
def test_integer_field_refuses_non_integers(snake, fields, position):
    field = fields[position][0]
    for value, type_name in WRONG_OBJECTS["int"]:
        if value is None and fields[position][2] != REQUIRED:
            continue
        with pytest.raises(TypeError) as error:
            build_with(snake, fields, position, value)
        assert str(error.value) == f"argument '{field}': '{type_name}' object cannot be interpreted as an integer"


# --- booleans, texts and value types -------------------------------------------------------------


@pytest.mark.parametrize("snake, fields, position", every_field((BOOL, STR) + VALUE_TYPES))
def test_field_refuses_objects_of_another_type(snake, fields, position):
    field, kind, _ = fields[position]
    for value, type_name in WRONG_OBJECTS[kind]:
        with pytest.raises(TypeError) as error:
            build_with(snake, fields, position, value)
        assert str(error.value) == f"argument '{field}': '{type_name}' object cannot be converted to '{kind}'"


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
    with pytest.raises(TypeError, match=r"^argument 'accepting': 'bool_' object cannot be converted to 'bool'$"):
        Command.calls_set_accepting(7, elsewhere())
    with pytest.raises(TypeError, match=r"^argument 'accepting': 'ndarray' object cannot be converted to 'bool'$"):
        Command.calls_set_accepting(7, numpy.array(True))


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


# Objects that come near a boolean, the error each one gets ("{field}"
# stands for the parameter's name; None: accepted as false).
NEAR_BOOLEANS = [
    pytest.param(class_without_module("X")(), TypeError, "argument '{field}': 'X' object cannot be converted to 'bool'",
                 id="no __module__"),
    pytest.param(class_without_module("bool_")(), TypeError,
                 "argument '{field}': 'bool_' object cannot be converted to 'bool'", id="bool_ without __module__"),
    pytest.param(type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: 1})(), TypeError,
                 "argument '{field}': __bool__ should return bool, returned int", id="__bool__ returns int"),
    pytest.param(type("bool", (), {"__module__": "numpy", "__bool__": raising(TypeError("own"))})(), TypeError,
                 "argument '{field}': own", id="__bool__ raises TypeError"),
    pytest.param(type("bool_", (), {"__module__": "numpy", "__bool__": raising(ValueError("boom"))})(), ValueError,
                 "boom", id="__bool__ raises ValueError"),
    pytest.param(type("bool_", (), {"__module__": ModuleName("numpy"), "__bool__": lambda self: False})(), None, None,
                 id="numpy as a str subclass"),
]


@pytest.mark.parametrize("surface", ["Command", "PellacorClient"])
@pytest.mark.parametrize("snake, fields, position", every_field((BOOL,)))
@pytest.mark.parametrize("value, error, message", NEAR_BOOLEANS)
def test_boolean_field_near_booleans(surface, snake, fields, position, value, error, message):
    function = getattr(Command if surface == "Command" else idle_client(), snake)
    args = sample_args(fields)
    args[position] = value
    if error is None:
        if surface == "Command":
            assert str(function(*args)) == str(build_with(snake, fields, position, False))
        return
    with pytest.raises(error) as raised:
        function(*args)
    assert type(raised.value) is error
    assert str(raised.value) == message.format(field=fields[position][0])


# An int whose digits, read as the fields of a str, give a UTF-8 form of 5
# bytes at an unmapped address: taken for a str and compared with "numpy", it
# crashes the interpreter.
WILD_MODULE = (4 << 60) + (5 << 120) + (0x01414141 << 180) + (0x4141 << 210)


@pytest.mark.parametrize("surface", ["Command", "PellacorClient"])
def test_boolean_field_refuses_a_class_whose_module_is_no_str(surface):
    cases = []
    for case in every_field((BOOL,)):
        snake, fields, position = case.values
        cases.append((snake, plain_args(fields), position, fields[position][0]))
    output = run_python(f"""
        import json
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
                        outcomes.append(str(error) == f"argument '{{field}}': '{{name}}' object cannot be "
                                                      f"converted to 'bool'")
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
    assert not str(error.value).startswith("argument")


def test_arguments_are_converted_in_parameter_order():
    log = []
    Command.call_make(Index(7, log, "resource_id"), "100", Index(1, log, "timeout"), None, None,
                      Index(2, log, "privacy"), Index(3, log, "screen"))
    assert log == ["resource_id", "timeout", "privacy", "screen"]


def test_conversion_stops_at_the_first_failure():
    log = []
    with pytest.raises(TypeError, match=r"^argument 'address': "):
        Command.call_make(Index(7, log, "resource_id"), 100, Index(1, log, "timeout"), None, None, None, None)
    assert log == ["resource_id"]
    # An overflow early on wins over a type error later on.
    with pytest.raises(OverflowError):
        Command.audio_send(1, 2, 256, None, "loud", None, None, None, None, None)
    with pytest.raises(TypeError, match=r"^argument 'source_channel': "):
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
    with pytest.raises(TypeError, match=r"^No constructor defined for Command$"):
        Command()


def test_command_may_be_derived_but_not_instantiated():
    class Derived(Command):
        pass

    with pytest.raises(TypeError, match=r"^No constructor defined for Derived$"):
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
    with pytest.raises(IndexError, match=r"^tuple index out of range$"):
        command[1]
    with pytest.raises(IndexError, match=r"^tuple index out of range$"):
        command[4294967295]
    for index in (-1, 2**32):
        with pytest.raises(OverflowError):
            command[index]
    with pytest.raises(TypeError, match=r"^argument 'idx': "):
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
    assert str(error.value) == f"argument '_0': '{other_name}' object cannot be converted to '{name}'"
    command = sample_command(snake, fields)
    for wrong in (None, command, 0):
        with pytest.raises(TypeError, match=r"^argument '_0': "):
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
    with pytest.raises(TypeError, match=rf"^No constructor defined for {name}$"):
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
