"""The rules of every parameter of the module's Python surface, written down
from the protocol's field tables and never read from the module.

For each command of the protocol, in protocol order (a command's number is
its place in RULES): its keyword, its static constructor, how its client
method reports a failed send, the method, and its fields in order, each with
its type (an integer of a given width and signedness, a boolean, a text or a
value class) and what a None argument does (refused, the field left out, or
a default put in). Then the client constructor, the two sending methods and
sum_as_string.

The tests check the module against these rules (test_command_classes.py,
test_client_object.py, test_parameter_rules.py for the stubs), and the leak,
allocation-failure and load tests, the valgrind session and the atheris
harness walk the commands through them. discover() finds the same facts by
trying values on the module; test_parameter_rules.py fails on any difference.
"""

from typing import NamedTuple

from pellacor import client, commands

from messages import argument

Command = commands.Command
PellacorClient = client.PellacorClient

# Field types: the integers by width and signedness, then the others. A text
# is named after its Python type, as the conversion errors name it.
U8, U16, U32, I16, I64 = "u8", "u16", "u32", "i16", "i64"
BOOL, STR = "bool", "str"
VALUE_CLASSES = ("ECM", "Channels", "AudioFormatType", "PayloadType", "ToneType", "ConstantWithDescription")

INTEGER_WIDTHS = {
    U8: (0, 255),
    U16: (0, 65535),
    U32: (0, 2**32 - 1),
    I16: (-32768, 32767),
    I64: (-(2**63), 2**63 - 1),
}
# The same ranges, narrowest first: the order in which discover() tries them.
INTEGER_RANGES = [INTEGER_WIDTHS[width] for width in (U8, I16, U16, U32, I64)]

# What a None argument does, besides putting in a default (a number or text).
REQUIRED = "required"  # refused with the conversion's TypeError
ABSENT = "absent"  # the field is left out

# The module's configured default password, taken when `password` is None.
DEFAULT_PASSWORD = "pwd"

# How a convenience method reports a failed send (its result style): as
# PanicException whose message starts with the fixed text or with the
# method's name, or by passing the sender's own exception on unchanged.
FATAL_FIXED_TEXT = "fatal, fixed text"
FATAL_METHOD_NAME = "fatal, method name"
PASSED_THROUGH = "passed through"


class Field(NamedTuple):
    name: str
    type: str  # a width, BOOL, STR or a value class name
    when_none: object = REQUIRED  # REQUIRED, ABSENT or the default

    @property
    def python_type(self):
        """The name of the Python type that an argument must have."""
        return "int" if self.type in INTEGER_WIDTHS else self.type

    @property
    def takes_none(self):
        return self.when_none != REQUIRED


class CommandRule(NamedTuple):
    keyword: str  # record, variant class and protocol keyword
    constructor: str  # Command.<constructor>
    result: str  # the method's result style: FATAL_FIXED_TEXT, FATAL_METHOD_NAME or PASSED_THROUGH
    fields: tuple
    method: str  # PellacorClient.<method>
    method_fields: tuple  # the method's parameters; () with fields: they come from the client


def command(keyword, constructor, result, *fields, method=None, method_fields=None):
    return CommandRule(keyword, constructor, result, fields, method or constructor,
                       fields if method_fields is None else method_fields)


def rid(name="resource_id"):
    return Field(name, U32)


RULES = [
    # Login and version.
    command("ProtocolVersion", "protocol_version", FATAL_FIXED_TEXT, method="get_protocol_version"),
    command("GetVersion", "get_version", FATAL_FIXED_TEXT),
    # login() takes the client's credentials, and no arguments.
    command("Login", "login", FATAL_FIXED_TEXT, Field("username", STR), Field("password", STR), Field("major", U8, 2),
            Field("minor", U8, 3), Field("revision", U8, ABSENT), method_fields=()),
    command("Logout", "logout", FATAL_FIXED_TEXT),
    command("Quit", "quit", FATAL_FIXED_TEXT),
    # Resources.
    command("ResourceCreateFrontEnd", "resource_create_frontend", FATAL_FIXED_TEXT,
            Field("reg_incoming_ani", STR, ABSENT), Field("reg_incoming_dnis", STR, ABSENT),
            Field("reg_incoming_rdn", STR, ABSENT), Field("accepting", BOOL, ABSENT)),
    command("ResourceCreatePlayer", "resource_create_player", FATAL_FIXED_TEXT),
    command("ResourceCreateRecorder", "resource_create_recorder", FATAL_FIXED_TEXT),
    command("ResourceCreateTransportChannel", "resource_create_transport_channel", FATAL_FIXED_TEXT,
            Field("transport_type", STR)),
    command("ResourceCreateRtpChannel", "resource_create_rtp_channel", FATAL_FIXED_TEXT,
            Field("in_band_dtmf_enabled", BOOL, ABSENT)),
    command("ResourceCreateSoundDevice", "resource_create_sound_device", FATAL_FIXED_TEXT, Field("direction", STR),
            Field("device", STR, ABSENT), Field("buffers", U8, ABSENT)),
    command("ResourceCreateFax", "resource_create_fax", FATAL_FIXED_TEXT),
    command("ResourceCreateDocument", "resource_create_document", FATAL_FIXED_TEXT),
    command("ResourceDelete", "resource_delete", FATAL_FIXED_TEXT, rid()),
    command("ResourceGetStatus", "resource_get_status", FATAL_FIXED_TEXT, rid()),
    # Calls.
    command("CallMake", "call_make", FATAL_METHOD_NAME, rid(), Field("address", STR), Field("timeout", U32, 30000),
            Field("caller_number", STR, ABSENT), Field("caller_name", STR, ABSENT), Field("privacy", U8, 0),
            Field("screen", U8, 1)),
    command("CallAnswer", "call_answer", FATAL_METHOD_NAME, rid()),
    command("CallClear", "call_clear", FATAL_METHOD_NAME, rid(), Field("reason", STR, ABSENT)),
    command("CallTransferConsultation", "call_transfer_consultation", FATAL_METHOD_NAME, rid("resource_id1"),
            rid("resource_id2")),
    command("CallTransferBlind", "call_transfer_blind", FATAL_METHOD_NAME, rid(), Field("address", STR),
            Field("use_h450", U8, 1)),
    command("CallHold", "call_hold", FATAL_METHOD_NAME, rid()),
    command("CallRetrieve", "call_retrieve", FATAL_METHOD_NAME, rid()),
    command("CallSendDTMF", "call_send_dtmf", FATAL_METHOD_NAME, rid(), Field("dtmf_string", STR),
            Field("duration", U32, 300), Field("delay", U32, 200), Field("pause_duration", U32, 2000)),
    command("CallStopActivity", "call_stop_activity", FATAL_METHOD_NAME, rid()),
    command("CallT38Relay", "call_t38_relay", FATAL_METHOD_NAME, rid("resource_id1"), rid("resource_id2")),
    command("CallsSetAlertingType", "calls_set_alerting_type", FATAL_METHOD_NAME, rid(), Field("alerting_type", STR)),
    command("CallsSetAccepting", "calls_set_accepting", FATAL_METHOD_NAME, rid(), Field("accepting", BOOL)),
    # Play and record.
    command("PlayFile", "play_file", PASSED_THROUGH, rid(), Field("file_name", STR),
            Field("audio_type", "AudioFormatType", ABSENT), Field("sample_rate", U16, ABSENT),
            Field("channels", "Channels", ABSENT), Field("index", U32, ABSENT), Field("skip_bytes", I64, ABSENT)),
    command("PlayStream", "play_stream", PASSED_THROUGH, rid("player_id"), rid("transport_channel_id"),
            Field("audio_type", "AudioFormatType", ABSENT), Field("sample_rate", U16, ABSENT),
            Field("buffer_optimum_size", U32, ABSENT)),
    command("PlayTone", "play_tone", PASSED_THROUGH, rid(), Field("frequency", U16, ABSENT),
            Field("frequency2", U16, ABSENT), Field("tone", "ToneType", ABSENT), Field("volume", U8, ABSENT),
            Field("duration", U16, ABSENT)),
    command("PlayStop", "play_stop", PASSED_THROUGH, rid()),
    command("RecorderStartToFile", "recorder_start_to_file", PASSED_THROUGH, rid(), Field("file_name", STR),
            Field("audio_type", "AudioFormatType", ABSENT), Field("sample_rate", U16, ABSENT),
            Field("channels", "Channels", ABSENT), Field("file_offset", I64, ABSENT),
            Field("max_duration", U32, ABSENT), Field("max_silence", U32, ABSENT), Field("voice_trigger", BOOL, ABSENT),
            Field("pause_if_empty", BOOL, ABSENT)),
    command("RecorderStartToStream", "recorder_start_to_stream", PASSED_THROUGH, rid("recorder_id"),
            rid("transport_channel_id"), Field("audio_type", "AudioFormatType", ABSENT),
            Field("sample_rate", U16, ABSENT), Field("max_duration", U32, ABSENT), Field("max_silence", U32, ABSENT),
            Field("voice_trigger", BOOL, ABSENT), Field("pause_if_empty", BOOL, ABSENT)),
    command("RecorderStop", "recorder_stop", PASSED_THROUGH, rid()),
    # RTP channels and sound devices.
    command("RtpChannelStartReceiving", "rtp_channel_start_receiving", PASSED_THROUGH, rid(),
            Field("sender_control_address", STR, ABSENT), Field("receiver_data_address", STR, ABSENT),
            Field("receiver_control_address", STR, ABSENT), Field("payload_type", "PayloadType", ABSENT),
            Field("rfc2833_payload_type", U8, ABSENT), Field("rtp_session_id", U8, ABSENT),
            Field("jitter_buffer_length_min", U16, ABSENT), Field("jitter_buffer_length_max", U16, ABSENT)),
    command("RtpChannelStartSending", "rtp_channel_start_sending", PASSED_THROUGH, rid(),
            Field("receiver_data_address", STR), Field("receiver_control_address", STR, ABSENT),
            Field("sender_data_address", STR, ABSENT), Field("sender_control_address", STR, ABSENT),
            Field("payload_type", "PayloadType", ABSENT), Field("rfc2833_payload_type", U8, ABSENT),
            Field("rtp_session_id", U8, ABSENT)),
    command("RtpChannelStop", "rtp_channel_stop", PASSED_THROUGH, rid()),
    command("RtpChannelSendDTMF", "rtp_channel_send_dtmf", PASSED_THROUGH, rid(), Field("dtmf_string", STR),
            Field("duration", U32, ABSENT), Field("delay", U32, ABSENT), Field("pause_duration", U32, ABSENT)),
    command("SoundDeviceStart", "sound_device_start", PASSED_THROUGH, rid()),
    command("SoundDeviceStop", "sound_device_stop", PASSED_THROUGH, rid()),
    # Fax and documents.
    command("FaxReceive", "fax_receive", PASSED_THROUGH, rid("fax_resource_id"), rid("frontend_resource_id"),
            rid("document_resource_id"), Field("fax_mode", "ConstantWithDescription", ABSENT),
            Field("use_ecm", "ECM", ABSENT), Field("csi", STR, ABSENT)),
    command("FaxSend", "fax_send", PASSED_THROUGH, rid("fax_resource_id"), rid("frontend_resource_id"),
            rid("document_resource_id"), Field("speed", "ConstantWithDescription", ABSENT),
            Field("use_ecm", "ECM", ABSENT), Field("header", STR, ABSENT), Field("tsi", STR, ABSENT)),
    command("FaxAbort", "fax_abort", PASSED_THROUGH, rid()),
    command("DocumentAddFile", "document_add_file", PASSED_THROUGH, rid(), Field("file_path", STR),
            Field("transformation", "ConstantWithDescription", ABSENT)),
    command("DocumentPrepare", "document_prepare", PASSED_THROUGH, rid(),
            Field("paper_size", "ConstantWithDescription", ABSENT),
            Field("resolution", "ConstantWithDescription", ABSENT)),
    command("DocumentSave", "document_save", PASSED_THROUGH, rid(), Field("file_path", STR),
            Field("multipage", BOOL, ABSENT), Field("document_type", "ConstantWithDescription", ABSENT)),
    command("DocumentClear", "document_clear", PASSED_THROUGH, rid()),
    # Audio routing, level notification and signalling detection.
    command("AudioSend", "audio_send", PASSED_THROUGH, rid("source_resource_id"), rid("sink_resource_id"),
            Field("source_channel", U8, ABSENT), Field("sink_channel", U8, ABSENT), Field("volume", I16, ABSENT),
            Field("auto_gain", BOOL, ABSENT), Field("auto_gain_resolution", U16, ABSENT),
            Field("auto_gain_rise_time", U16, ABSENT), Field("auto_gain_fall_time", U16, ABSENT),
            Field("auto_gain_kill_time", U16, ABSENT)),
    command("AudioCancel", "audio_cancel", PASSED_THROUGH, rid("source_resource_id"), rid("sink_resource_id")),
    command("AudioLevelNotificationSend", "audio_level_notification_send", PASSED_THROUGH, rid(),
            Field("resolution", U16, ABSENT), Field("voice_dead_band", U16, ABSENT),
            Field("silence_dead_band", U16, ABSENT), Field("adaptive_period", U16, ABSENT),
            Field("voice_timer", U16, ABSENT), Field("silence_timer", U16, ABSENT)),
    command("AudioLevelNotificationCancel", "audio_level_notification_cancel", PASSED_THROUGH, rid()),
    command("InBandSignalingDetectionEnable", "in_band_signaling_detection_enable", PASSED_THROUGH, rid()),
    command("InBandSignalingDetectionDisable", "in_band_signaling_detection_disable", PASSED_THROUGH, rid()),
    command("GetRtpStatistics", "get_rtp_statistics", PASSED_THROUGH, rid()),
]

CLIENT_CONSTRUCTOR = (
    Field("server", STR),
    Field("control_port", U16, 1234),
    Field("transport_channel_port", U16, 1235),
    Field("username", STR, "user1"),
    Field("password", STR, DEFAULT_PASSWORD),
)
SEND_RAW_COMMAND = (Field("message", STR),)
SEND_COMMAND = (Field("command", "Command"),)
SUM_AS_STRING = (Field("a", U32), Field("b", U32))


def members_of(class_name):
    """The values of a value class, in the order of their attribute names."""
    cls = getattr(commands, class_name)
    return [getattr(cls, name) for name in sorted(vars(cls)) if isinstance(getattr(cls, name), cls)]


def parameter_names(function):
    """The parameters of a function of the module, from its text signature
    ("($self, /, a, b)" or "(a, b)"), without self."""
    text = function.__text_signature__.strip("()")
    return [name.strip() for name in text.split(",") if name.strip() and name.strip() not in ("$self", "/")]


def fresh_text(seed):
    """A text made at run time: neither interned nor immortal, so its
    reference count shows whether the module keeps a reference."""
    return "".join(["value-", str(seed), "-", "x" * 3])


def kind_of(field_type):
    """The kind of a Parameter: "text", "integer", "bool" or the class name."""
    if field_type in INTEGER_WIDTHS:
        return "integer"
    return "text" if field_type == STR else field_type


class Parameter:
    def __init__(self, name, kind, low=None, high=None, optional=False, when_none=None):
        self.name = name
        self.kind = kind  # "text", "integer", "bool" or a value class name
        self.low, self.high = low, high
        self.optional = optional  # accepts None
        self.when_none = when_none  # as Field.when_none, when the parameter comes from the rules

    @classmethod
    def of(cls, field):
        low, high = INTEGER_WIDTHS.get(field.type, (None, None))
        return cls(field.name, kind_of(field.type), low, high, field.takes_none, field.when_none)

    def facts(self):
        """What discover() can find out about a parameter."""
        return (self.name, self.kind, self.low, self.high, self.optional)

    def sample(self, seed=0):
        """An accepted value, as far from trivial as the type lets it be."""
        if self.kind == "text":
            return fresh_text(f"{self.name}-{seed}")
        if self.kind == "integer":
            return self.high  # beyond the small ints for 16 bits and more
        if self.kind == "bool":
            return True
        members = members_of(self.kind)
        return members[seed % len(members)]

    def refusals(self):
        """(value, exception type) pairs that the parameter refuses."""
        if self.kind == "integer":
            return [(self.high + 1, OverflowError), (self.low - 1, OverflowError), ("1", TypeError), (1.5, TypeError)]
        if self.kind == "text":
            return [(7, TypeError), (b"bytes", TypeError), ("\ud800", UnicodeEncodeError)]
        if self.kind == "bool":
            return [(1, TypeError), ("yes", TypeError)]
        other = next(name for name in VALUE_CLASSES if name != self.kind)
        return [(members_of(other)[0], TypeError), (0, TypeError)]

    def __repr__(self):
        extra = f"[{self.low}, {self.high}]" if self.kind == "integer" else ""
        return f"{self.name}: {self.kind}{extra}{'?' if self.optional else ''}"


CLIENT_PARAMETERS = [Parameter.of(field) for field in CLIENT_CONSTRUCTOR]


class CommandShape:
    def __init__(self, index, rule):
        self.index = index
        self.rule = rule
        self.constructor_name = rule.constructor
        self.constructor = getattr(Command, rule.constructor)
        self.parameters = [Parameter.of(field) for field in rule.fields]
        self.method_name = rule.method
        self.method_parameters = [Parameter.of(field) for field in rule.method_fields]
        # Login takes the client's credentials, and no arguments.
        self.method_takes_arguments = bool(rule.method_fields)
        self.keyword = rule.keyword
        self.variant = getattr(Command, rule.keyword)

    @property
    def passes_errors_through(self):
        return self.rule.result == PASSED_THROUGH

    def method_line(self, username, password):
        """The line that the method sends with method_arguments(), on a client
        of this user name and password (a method without parameters takes
        them for the fields so named, and None for the others)."""
        if self.method_takes_arguments or not self.parameters:
            return str(self.constructor(*self.method_arguments()))
        credentials = {"username": username, "password": password}
        return str(self.constructor(*(credentials.get(p.name) for p in self.parameters)))

    def full_arguments(self, seed=0):
        """A value for every parameter, the optional ones included."""
        return tuple(parameter.sample(seed) for parameter in self.parameters)

    def minimal_arguments(self, seed=0):
        """None for every parameter that takes it."""
        return tuple(None if p.optional else p.sample(seed) for p in self.parameters)

    def method_arguments(self, seed=0):
        return self.full_arguments(seed) if self.method_takes_arguments else ()

    def refused_arguments(self):
        """(arguments, exception type, parameter name) for each refusal of
        each parameter: the parameter's bad value, the others accepted."""
        cases = []
        full = self.full_arguments()
        for position, parameter in enumerate(self.parameters):
            for value, error in parameter.refusals():
                arguments = list(full)
                arguments[position] = value
                cases.append((tuple(arguments), error, parameter.name))
            if not parameter.optional:
                arguments = list(full)
                arguments[position] = None
                cases.append((tuple(arguments), TypeError, parameter.name))
        return cases

    def text_with_line_feed(self):
        """Full arguments whose first text holds a line feed, or None when
        the command has no text parameter."""
        for position, parameter in enumerate(self.parameters):
            if parameter.kind == "text":
                arguments = list(self.full_arguments())
                arguments[position] = "line\nfeed"
                return tuple(arguments)
        return None

    def __repr__(self):
        return f"{self.index} {self.constructor_name}({', '.join(map(repr, self.parameters))})"


_shapes = None


def command_shapes():
    """The commands in protocol order."""
    global _shapes
    if _shapes is None:
        _shapes = [CommandShape(index, rule) for index, rule in enumerate(RULES)]
    return _shapes


def method_name_of(constructor):
    """The client's convenience method for the command of `constructor`."""
    for rule in RULES:
        if rule.constructor == constructor:
            return rule.method
    raise LookupError(f"Command.{constructor}: no rule of command_arguments.RULES has it")


def variant_classes():
    """Command_X for every command, in protocol order."""
    return [getattr(Command, rule.keyword) for rule in RULES]


# ---- What the module itself holds, for the checks that compare a table with it ----

# The client's calls that are not a command's convenience method.
CLIENT_OWN_CALLS = ("connect", "disconnect", "send_raw_command", "send_command", "print_details")


def module_variants():
    """The variant classes' names that Command holds (its class attributes
    CallMake, ...), in the order it holds them."""
    return [name for name, value in vars(Command).items() if isinstance(value, type)]


def module_constructors():
    """Command's static constructors, in the order it holds them."""
    return [name for name, value in vars(Command).items() if isinstance(value, staticmethod)]


def module_methods():
    """PellacorClient's convenience methods, in the order it holds them."""
    return [name for name, value in vars(PellacorClient).items()
            if callable(value) and not name.startswith("_") and name not in CLIENT_OWN_CALLS]


def unlike(what, listed, module_names):
    """One line per name that the module has and `listed` lacks, or that
    `listed` has and the module lacks: [] when both hold the same names."""
    return ([f"{name}: in the module, not in {what}" for name in module_names if name not in listed]
            + [f"{name}: in {what}, not in the module" for name in listed if name not in module_names])


# ---- Finding the same facts on the module ----


def _accepts(function, before, value, after_count, name):
    try:
        function(*before, value, *([None] * after_count))
    except OverflowError:
        return False
    except TypeError as error:
        # Arguments are converted in order: an error about this parameter is
        # a refusal of the value, one about a later parameter is not.
        return not str(error).startswith(argument(name))
    except (ValueError, RuntimeError, client.PanicException):
        return True  # every argument converted: the address check or the send failed
    return True


def discover(function):
    """The parameters of `function` as its behaviour shows them: each is
    tried, in order, with a value of each kind (text, integer, a member of
    each value class, bool) while the parameters before it hold accepted
    values and those after it hold None. A kind is taken when the parameter
    does not refuse it; an integer parameter is then given the range whose
    bounds it accepts and whose neighbours it refuses. Client methods are tried on a
    client that never connected, whose failed send shows the arguments
    converted."""
    names = parameter_names(function)
    found = []
    for position, name in enumerate(names):
        before = [parameter.sample() for parameter in found]
        after_count = len(names) - position - 1
        optional = _accepts(function, before, None, after_count, name)
        kind = None
        candidates = [("text", "t"), ("integer", 1)] + [(cls, members_of(cls)[0]) for cls in VALUE_CLASSES]
        for candidate, value in candidates:
            if _accepts(function, before, value, after_count, name):
                kind = candidate
                break
        if kind is None and _accepts(function, before, True, after_count, name):
            kind = "bool"
        assert kind, f"no value found that {function.__name__}({name}) accepts"
        parameter = Parameter(name, kind, optional=optional)
        if kind == "integer":
            for low, high in INTEGER_RANGES:
                accepted = [_accepts(function, before, value, after_count, name)
                            for value in (low - 1, low, high, high + 1)]
                if accepted == [False, True, True, False]:
                    parameter.low, parameter.high = low, high
                    break
            assert parameter.high is not None, f"{function.__name__}({name}): no integer range fits"
        found.append(parameter)
    return found


if __name__ == "__main__":
    for shape in command_shapes():
        print(shape, "->", shape.method_name, shape.keyword)
