"""The control commands and a line client in plain Python, as the baseline
the benchmarks hold pellacor against.

It is written the way one would write it without a native module: a small
table of fields per command, one converter per field type, the protocol line
put together with str.join. It checks what pellacor checks: every parameter
must be passed, integers must fit their width (operator.index, as the
interpreter converts), booleans must be True or False, texts must be str and
encodable as UTF-8, named constants and ECM/Channels must be of their own
class, None is taken only where a field is optional or has a default, and a
text holding a line feed or a carriage return is refused when the line is
rendered.
"""

import operator
import socket

__all__ = [
    "AudioFormatType", "Channels", "Command", "ConstantWithDescription", "ECM",
    "PayloadType", "PlainClient", "ToneType", "ROWS",
]


# ---- Value classes and named constants ----

class _Member:
    """A member of ECM or Channels: written on the line as its number."""

    __slots__ = ("name", "value", "wire")

    def __init__(self, name, value):
        self.name = name
        self.value = value
        self.wire = str(value)

    def __int__(self):
        return self.value

    def __repr__(self):
        return f"{type(self).__name__.lstrip('_')}.{self.name}"


class _EcmMember(_Member):
    __slots__ = ()


class _ChannelsMember(_Member):
    __slots__ = ()


class ECM:
    No = _EcmMember("No", 0)
    ECM64 = _EcmMember("ECM64", 64)
    ECM128 = _EcmMember("ECM128", 128)
    ECM256 = _EcmMember("ECM256", 256)


class Channels:
    Mono = _ChannelsMember("Mono", 1)
    Stereo = _ChannelsMember("Stereo", 2)


class _Constant:
    """A named protocol constant: written on the line as its name text."""

    __slots__ = ("attribute", "wire", "description")

    def __init__(self, attribute, wire, description):
        self.attribute = attribute
        self.wire = wire
        self.description = description

    def __repr__(self):
        return f"{type(self).__name__.lstrip('_')}.{self.attribute}"


class _AudioFormat(_Constant):
    __slots__ = ()


class _Payload(_Constant):
    __slots__ = ()


class _Tone(_Constant):
    __slots__ = ()


class _Described(_Constant):
    __slots__ = ()


def _constants(cls, entries):
    namespace = {attribute: cls(attribute, wire, description) for attribute, wire, description in entries}
    return type(cls.__name__.lstrip("_") + "Constants", (), namespace)


AudioFormatType = _constants(_AudioFormat, [
    ("WAV", "WAV", "RIFF WAVE file"),
    ("AU", "AU", "Sun/NeXT audio file"),
    ("AIFF", "AIFF", "Audio Interchange File Format file"),
    ("L16", "L16", "Raw 16-bit signed linear PCM"),
    ("PCMA", "PCMA", "Raw G.711 A-law"),
    ("PCMU", "PCMU", "Raw G.711 mu-law"),
])
PayloadType = _constants(_Payload, [
    (name, name, name) for name in ("PCMU", "GSM", "G723", "LPC", "PCMA", "G722", "QCELP", "CN", "G728", "G729")
])
ToneType = _constants(_Tone, [
    (name, name, name) for name in ("Dial", "Ringing", "Busy", "Congestion", "CallWaiting")
])
ConstantWithDescription = _constants(_Described, [
    ("Speed2400", "2400", "V.27 ter"), ("Speed4800", "4800", "V.27 ter"), ("Speed7200", "7200", "V.29"),
    ("Speed9600", "9600", "V.29"), ("Speed12000", "12000", "V.17"), ("Speed14400", "14400", "V.17"),
    ("FaxModeT30", "T30", "T.30"), ("FaxModeT38", "T38", "T.38"),
    ("ResolutionStandard", "Standard", ""), ("ResolutionFine", "Fine", ""), ("ResolutionSuperFine", "SuperFine", ""),
    ("PaperA4", "A4", ""), ("PaperB4", "B4", ""), ("PaperA3", "A3", ""), ("PaperLetter", "Letter", ""),
    ("PaperLegal", "Legal", ""),
    ("DocumentTiff", "TIFF", ""), ("DocumentPdf", "PDF", ""),
])


# ---- Field converters: argument -> the text it puts on the line ----

def _integer(low, high):
    def convert(value, name):
        if type(value) is not int:
            try:
                value = operator.index(value)
            except TypeError:
                raise TypeError(f"argument '{name}': '{type(value).__name__}' object cannot be "
                                "interpreted as an integer") from None
        if value < low or value > high:
            raise OverflowError("out of range integral type conversion attempted")
        return str(value)
    return convert


def _boolean(value, name):
    if value is True:
        return "1"
    if value is False:
        return "0"
    raise TypeError(f"argument '{name}': '{type(value).__name__}' object cannot be converted to 'bool'")


def _text(value, name):
    if not isinstance(value, str):
        raise TypeError(f"argument '{name}': '{type(value).__name__}' object cannot be converted to 'str'")
    if not value.isascii():
        value.encode()  # a lone surrogate has no UTF-8 form: UnicodeEncodeError, as pellacor
    return value


def _instance_of(cls, expected):
    def convert(value, name):
        if type(value) is not cls:
            raise TypeError(f"argument '{name}': '{type(value).__name__}' object cannot be converted to "
                            f"'{expected}'")
        return value.wire
    return convert


_CONVERTERS = {
    "u8": _integer(0, 255),
    "u16": _integer(0, 65535),
    "u32": _integer(0, 4294967295),
    "i16": _integer(-32768, 32767),
    "i64": _integer(-(1 << 63), (1 << 63) - 1),
    "bool": _boolean,
    "text": _text,
    "ecm": _instance_of(_EcmMember, "ECM"),
    "channels": _instance_of(_ChannelsMember, "Channels"),
    "audio": _instance_of(_AudioFormat, "AudioFormatType"),
    "payload": _instance_of(_Payload, "PayloadType"),
    "tone": _instance_of(_Tone, "ToneType"),
    "described": _instance_of(_Described, "ConstantWithDescription"),
}


# ---- The command table ----
# Each field: (name, type, key, default). key None: a positional value;
# key "Name": written as "Name=value". A field is optional when its name
# ends in "?" ("Trailing" fields are optional with no key). default, when
# given, is what None stands for.

def _f(name, kind, key=None, default=None):
    return (name, kind, key, default)


_TABLE = [
    ("ProtocolVersion", "protocol_version", []),
    ("GetVersion", "get_version", []),
    ("Login", "login", [_f("username", "text"), _f("password", "text"), _f("major", "u8", None, 2),
                        _f("minor", "u8", None, 3), _f("revision?", "u8")]),
    ("Logout", "logout", []),
    ("Quit", "quit", []),
    ("ResourceCreateFrontEnd", "resource_create_frontend",
     [_f("reg_incoming_ani?", "text", "RegIncomingANI"), _f("reg_incoming_dnis?", "text", "RegIncomingDNIS"),
      _f("reg_incoming_rdn?", "text", "RegIncomingRDN"), _f("accepting?", "bool", "Accepting")]),
    ("ResourceCreatePlayer", "resource_create_player", []),
    ("ResourceCreateRecorder", "resource_create_recorder", []),
    ("ResourceCreateTransportChannel", "resource_create_transport_channel", [_f("transport_type", "text")]),
    ("ResourceCreateRtpChannel", "resource_create_rtp_channel",
     [_f("in_band_dtmf_enabled?", "bool", "InBandDTMFEnabled")]),
    ("ResourceCreateSoundDevice", "resource_create_sound_device",
     [_f("direction", "text", "Direction"), _f("device?", "text", "Device"), _f("buffers?", "u8", "Buffers")]),
    ("ResourceCreateFax", "resource_create_fax", []),
    ("ResourceCreateDocument", "resource_create_document", []),
    ("ResourceDelete", "resource_delete", [_f("resource_id", "u32")]),
    ("ResourceGetStatus", "resource_get_status", [_f("resource_id", "u32")]),
    ("CallMake", "call_make",
     [_f("resource_id", "u32"), _f("address", "text"), _f("timeout?", "u32", "TimeOut", 30000),
      _f("caller_number?", "text", "CallerNumber"), _f("caller_name?", "text", "CallerName"),
      _f("privacy?", "u8", "Privacy", 0), _f("screen?", "u8", "Screen", 1)]),
    ("CallAnswer", "call_answer", [_f("resource_id", "u32")]),
    ("CallClear", "call_clear", [_f("resource_id", "u32"), _f("reason?", "text", "Reason")]),
    ("CallTransferConsultation", "call_transfer_consultation",
     [_f("resource_id1", "u32"), _f("resource_id2", "u32")]),
    ("CallTransferBlind", "call_transfer_blind",
     [_f("resource_id", "u32"), _f("address", "text"), _f("use_h450?", "u8", "UseH450", 1)]),
    ("CallHold", "call_hold", [_f("resource_id", "u32")]),
    ("CallRetrieve", "call_retrieve", [_f("resource_id", "u32")]),
    ("CallSendDTMF", "call_send_dtmf",
     [_f("resource_id", "u32"), _f("dtmf_string", "text"), _f("duration?", "u32", "Duration", 300),
      _f("delay?", "u32", "Delay", 200), _f("pause_duration?", "u32", "PauseDuration", 2000)]),
    ("CallStopActivity", "call_stop_activity", [_f("resource_id", "u32")]),
    ("CallT38Relay", "call_t38_relay", [_f("resource_id1", "u32"), _f("resource_id2", "u32")]),
    ("CallsSetAlertingType", "calls_set_alerting_type", [_f("resource_id", "u32"), _f("alerting_type", "text")]),
    ("CallsSetAccepting", "calls_set_accepting", [_f("resource_id", "u32"), _f("accepting", "bool")]),
    ("PlayFile", "play_file",
     [_f("resource_id", "u32"), _f("file_name", "text"), _f("audio_type?", "audio", "Type"),
      _f("sample_rate?", "u16", "SampleRate"), _f("channels?", "channels", "Channels"),
      _f("index?", "u32", "Index"), _f("skip_bytes?", "i64", "SkipBytes")]),
    ("PlayStream", "play_stream",
     [_f("player_id", "u32"), _f("transport_channel_id", "u32"), _f("audio_type?", "audio", "Type"),
      _f("sample_rate?", "u16", "SampleRate"), _f("buffer_optimum_size?", "u32", "BufferOptimumSize")]),
    ("PlayTone", "play_tone",
     [_f("resource_id", "u32"), _f("frequency?", "u16", "Frequency"), _f("frequency2?", "u16", "Frequency2"),
      _f("tone?", "tone", "Tone"), _f("volume?", "u8", "Volume"), _f("duration?", "u16", "Duration")]),
    ("PlayStop", "play_stop", [_f("resource_id", "u32")]),
    ("RecorderStartToFile", "recorder_start_to_file",
     [_f("resource_id", "u32"), _f("file_name", "text"), _f("audio_type?", "audio", "Type"),
      _f("sample_rate?", "u16", "SampleRate"), _f("channels?", "channels", "Channels"),
      _f("file_offset?", "i64", "FileOffset"), _f("max_duration?", "u32", "MaxDuration"),
      _f("max_silence?", "u32", "MaxSilence"), _f("voice_trigger?", "bool", "VoiceTrigger"),
      _f("pause_if_empty?", "bool", "PauseIfEmpty")]),
    ("RecorderStartToStream", "recorder_start_to_stream",
     [_f("recorder_id", "u32"), _f("transport_channel_id", "u32"), _f("audio_type?", "audio", "Type"),
      _f("sample_rate?", "u16", "SampleRate"), _f("max_duration?", "u32", "MaxDuration"),
      _f("max_silence?", "u32", "MaxSilence"), _f("voice_trigger?", "bool", "VoiceTrigger"),
      _f("pause_if_empty?", "bool", "PauseIfEmpty")]),
    ("RecorderStop", "recorder_stop", [_f("resource_id", "u32")]),
    ("RtpChannelStartReceiving", "rtp_channel_start_receiving",
     [_f("resource_id", "u32"), _f("sender_control_address?", "text", "SenderControlAddress"),
      _f("receiver_data_address?", "text", "ReceiverDataAddress"),
      _f("receiver_control_address?", "text", "ReceiverControlAddress"),
      _f("payload_type?", "payload", "PayloadType"), _f("rfc2833_payload_type?", "u8", "RFC2833PayloadType"),
      _f("rtp_session_id?", "u8", "RtpSessionId"), _f("jitter_buffer_length_min?", "u16", "JitterBufferLengthMin"),
      _f("jitter_buffer_length_max?", "u16", "JitterBufferLengthMax")]),
    ("RtpChannelStartSending", "rtp_channel_start_sending",
     [_f("resource_id", "u32"), _f("receiver_data_address", "text"),
      _f("receiver_control_address?", "text", "ReceiverControlAddress"),
      _f("sender_data_address?", "text", "SenderDataAddress"),
      _f("sender_control_address?", "text", "SenderControlAddress"),
      _f("payload_type?", "payload", "PayloadType"), _f("rfc2833_payload_type?", "u8", "RFC2833PayloadType"),
      _f("rtp_session_id?", "u8", "RtpSessionId")]),
    ("RtpChannelStop", "rtp_channel_stop", [_f("resource_id", "u32")]),
    ("RtpChannelSendDTMF", "rtp_channel_send_dtmf",
     [_f("resource_id", "u32"), _f("dtmf_string", "text"), _f("duration?", "u32", "Duration"),
      _f("delay?", "u32", "Delay"), _f("pause_duration?", "u32", "PauseDuration")]),
    ("SoundDeviceStart", "sound_device_start", [_f("resource_id", "u32")]),
    ("SoundDeviceStop", "sound_device_stop", [_f("resource_id", "u32")]),
    ("FaxReceive", "fax_receive",
     [_f("fax_resource_id", "u32"), _f("frontend_resource_id", "u32"), _f("document_resource_id", "u32"),
      _f("fax_mode?", "described", "FaxMode"), _f("use_ecm?", "ecm", "UseECM"), _f("csi?", "text", "CSI")]),
    ("FaxSend", "fax_send",
     [_f("fax_resource_id", "u32"), _f("frontend_resource_id", "u32"), _f("document_resource_id", "u32"),
      _f("speed?", "described", "Speed"), _f("use_ecm?", "ecm", "UseECM"), _f("header?", "text", "Header"),
      _f("tsi?", "text", "TSI")]),
    ("FaxAbort", "fax_abort", [_f("resource_id", "u32")]),
    ("DocumentAddFile", "document_add_file",
     [_f("resource_id", "u32"), _f("file_path", "text"), _f("transformation?", "described", "Transformation")]),
    ("DocumentPrepare", "document_prepare",
     [_f("resource_id", "u32"), _f("paper_size?", "described", "PaperSize"),
      _f("resolution?", "described", "Resolution")]),
    ("DocumentSave", "document_save",
     [_f("resource_id", "u32"), _f("file_path", "text"), _f("multipage?", "bool", "Multipage"),
      _f("document_type?", "described", "DocumentType")]),
    ("DocumentClear", "document_clear", [_f("resource_id", "u32")]),
    ("AudioSend", "audio_send",
     [_f("source_resource_id", "u32"), _f("sink_resource_id", "u32"), _f("source_channel?", "u8", "SourceChannel"),
      _f("sink_channel?", "u8", "SinkChannel"), _f("volume?", "i16", "Volume"), _f("auto_gain?", "bool", "AutoGain"),
      _f("auto_gain_resolution?", "u16", "AutoGainResolution"), _f("auto_gain_rise_time?", "u16", "AutoGainRiseTime"),
      _f("auto_gain_fall_time?", "u16", "AutoGainFallTime"), _f("auto_gain_kill_time?", "u16", "AutoGainKillTime")]),
    ("AudioCancel", "audio_cancel", [_f("source_resource_id", "u32"), _f("sink_resource_id", "u32")]),
    ("AudioLevelNotificationSend", "audio_level_notification_send",
     [_f("resource_id", "u32"), _f("resolution?", "u16", "Resolution"), _f("voice_dead_band?", "u16", "VoiceDeadBand"),
      _f("silence_dead_band?", "u16", "SilenceDeadBand"), _f("adaptive_period?", "u16", "AdaptivePeriod"),
      _f("voice_timer?", "u16", "VoiceTimer"), _f("silence_timer?", "u16", "SilenceTimer")]),
    ("AudioLevelNotificationCancel", "audio_level_notification_cancel", [_f("resource_id", "u32")]),
    ("InBandSignalingDetectionEnable", "in_band_signaling_detection_enable", [_f("resource_id", "u32")]),
    ("InBandSignalingDetectionDisable", "in_band_signaling_detection_disable", [_f("resource_id", "u32")]),
    ("GetRtpStatistics", "get_rtp_statistics", [_f("resource_id", "u32")]),
]


class _Row:
    """One command: its keyword and, per field, what converting and writing it takes."""

    __slots__ = ("keyword", "constructor", "names", "fields", "prefixes", "text_fields")

    def __init__(self, keyword, constructor, fields):
        self.keyword = keyword
        self.constructor = constructor
        self.names = []
        self.fields = []      # (name, converter, accepts None, text put in for None)
        self.prefixes = []    # "" or "Key="
        self.text_fields = []
        for name, kind, key, default in fields:
            optional = name.endswith("?")
            name = name.rstrip("?")
            self.names.append(name)
            converter = _CONVERTERS[kind]
            accepts_none = optional or default is not None
            default_text = None if default is None else str(default)
            self.fields.append((name, converter, accepts_none, default_text))
            self.prefixes.append("" if key is None else key + "=")
            if kind == "text":
                self.text_fields.append(len(self.names) - 1)
        self.names = tuple(self.names)
        self.fields = tuple(self.fields)
        self.prefixes = tuple(self.prefixes)
        self.text_fields = tuple(self.text_fields)


ROWS = [_Row(keyword, constructor, fields) for keyword, constructor, fields in _TABLE]


class Command:
    """A validated command: its row of the table and the text of each field (None when left out)."""

    __slots__ = ("row", "values")

    def __init__(self, row, values):
        self.row = row
        self.values = values

    def __str__(self):
        row = self.row
        values = self.values
        for index in row.text_fields:
            text = values[index]
            if text is not None and ("\n" in text or "\r" in text):
                raise ValueError(f"{row.keyword}: the text of field '{row.names[index]}' holds a line feed "
                                 "or carriage return")
        words = [row.keyword]
        for prefix, value in zip(row.prefixes, values):
            if value is not None:
                words.append(prefix + value)
        return " ".join(words)

    def __repr__(self):
        return f"<{self.row.keyword}: {self}>"


def _bind(row, args, kwargs):
    """The arguments in parameter order; every parameter must be given."""
    names = row.names
    if len(args) > len(names):
        raise TypeError(f"Command.{row.constructor}() takes {len(names)} positional arguments but "
                        f"{len(args)} were given")
    bound = list(args) + [_MISSING] * (len(names) - len(args))
    for name, value in kwargs.items():
        try:
            index = names.index(name)
        except ValueError:
            raise TypeError(f"Command.{row.constructor}() got an unexpected keyword argument '{name}'") from None
        if bound[index] is not _MISSING:
            raise TypeError(f"Command.{row.constructor}() got multiple values for argument '{name}'")
        bound[index] = value
    missing = [name for name, value in zip(names, bound) if value is _MISSING]
    if missing:
        raise TypeError(f"Command.{row.constructor}() missing {len(missing)} required positional "
                        f"argument(s): {', '.join(missing)}")
    return bound


_MISSING = object()


def _constructor(row):
    fields = row.fields
    count = len(fields)

    def construct(*args, **kwargs):
        if kwargs or len(args) != count:
            args = _bind(row, args, kwargs)
        return Command(row, [
            default if value is None and accepts_none else convert(value, name)
            for (name, convert, accepts_none, default), value in zip(fields, args)
        ])

    construct.__name__ = row.constructor
    return construct


for _row in ROWS:
    setattr(Command, _row.constructor, staticmethod(_constructor(_row)))
del _row


# ---- The client ----

class PlainClient:
    """Sends each command's line with " COMMANDTAG=<n>" and a line feed on a
    plain blocking socket, as pellacor's client does (no reader here: the
    benchmarks that use it only send)."""

    def __init__(self, server, control_port):
        self._address = (server, control_port)
        self._sock = None
        self.command_tag = 0

    def connect(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.connect(self._address)
        self._sock = sock

    def disconnect(self):
        self._sock.close()
        self._sock = None

    def send_raw_command(self, message):
        tag = self.command_tag
        self._sock.sendall(f"{message} COMMANDTAG={tag}\n".encode())
        self.command_tag = tag + 1
        return tag

    def send_command(self, command):
        tag = self.command_tag
        self._sock.sendall(f"{command} COMMANDTAG={tag}\n".encode())
        self.command_tag = tag + 1
        return tag


def _method(construct):
    def method(self, *args, **kwargs):
        tag = self.command_tag
        self._sock.sendall(f"{construct(*args, **kwargs)} COMMANDTAG={tag}\n".encode())
        self.command_tag = tag + 1

    method.__name__ = construct.__name__
    return method


for _row in ROWS:
    setattr(PlainClient, _row.constructor, _method(getattr(Command, _row.constructor)))
del _row


# ---- One command written out by hand ----

_u8, _u32 = _CONVERTERS["u8"], _CONVERTERS["u32"]


def _optional_text(value, name):
    return None if value is None else _text(value, name)


class CallMakeByHand:
    """CallMake without the table: its own fields, checks and f-string. The
    benchmarks use it to show the table costs the reference little."""

    __slots__ = ("resource_id", "address", "timeout", "caller_number", "caller_name", "privacy", "screen")

    def __init__(self, resource_id, address, timeout, caller_number, caller_name, privacy, screen):
        self.resource_id = _u32(resource_id, "resource_id")
        self.address = _text(address, "address")
        self.timeout = "30000" if timeout is None else _u32(timeout, "timeout")
        self.caller_number = _optional_text(caller_number, "caller_number")
        self.caller_name = _optional_text(caller_name, "caller_name")
        self.privacy = "0" if privacy is None else _u8(privacy, "privacy")
        self.screen = "1" if screen is None else _u8(screen, "screen")

    def __str__(self):
        for name in ("address", "caller_number", "caller_name"):
            text = getattr(self, name)
            if text is not None and ("\n" in text or "\r" in text):
                raise ValueError(f"CallMake: the text of field '{name}' holds a line feed or carriage return")
        line = f"CallMake {self.resource_id} {self.address} TimeOut={self.timeout}"
        if self.caller_number is not None:
            line += f" CallerNumber={self.caller_number}"
        if self.caller_name is not None:
            line += f" CallerName={self.caller_name}"
        return f"{line} Privacy={self.privacy} Screen={self.screen}"
