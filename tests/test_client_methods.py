"""The 54 convenience methods of PellacorClient: the line each one sends,
their signatures and order, their three ways of reporting a failed send,
argument errors, and the client lent to one method at a time."""

import re
from collections import namedtuple

import numpy
import pytest

from pellacor import client, commands

from conftest import TIMEOUT, PellacorClient

ECM, Channels = commands.ECM, commands.Channels
AudioFormatType, PayloadType, ToneType = commands.AudioFormatType, commands.PayloadType, commands.ToneType
ConstantWithDescription = commands.ConstantWithDescription

Method = namedtuple("Method", "number name parameters arguments line")

# One row per command, in command order: the method, its parameters, the
# arguments of the call and the line it sends (before the tag). The client
# is built with user name "operator" and password "secret".
METHODS = [
    Method(0, "get_protocol_version", (), (), "ProtocolVersion"),
    Method(1, "get_version", (), (), "GetVersion"),
    Method(2, "login", (), (), "Login operator secret 2 3"),
    Method(3, "logout", (), (), "Logout"),
    Method(4, "quit", (), (), "Quit"),
    Method(
        5, "resource_create_frontend", ("reg_incoming_ani", "reg_incoming_dnis", "reg_incoming_rdn", "accepting"),
        ("100", None, "200", True), "ResourceCreateFrontEnd RegIncomingANI=100 RegIncomingRDN=200 Accepting=1",
    ),
    Method(6, "resource_create_player", (), (), "ResourceCreatePlayer"),
    Method(7, "resource_create_recorder", (), (), "ResourceCreateRecorder"),
    Method(8, "resource_create_transport_channel", ("transport_type",), ("1",), "ResourceCreateTransportChannel 1"),
    Method(
        9, "resource_create_rtp_channel", ("in_band_dtmf_enabled",), (False,),
        "ResourceCreateRtpChannel InBandDTMFEnabled=0",
    ),
    Method(
        10, "resource_create_sound_device", ("direction", "device", "buffers"), ("1", None, 4),
        "ResourceCreateSoundDevice Direction=1 Buffers=4",
    ),
    Method(11, "resource_create_fax", (), (), "ResourceCreateFax"),
    Method(12, "resource_create_document", (), (), "ResourceCreateDocument"),
    Method(13, "resource_delete", ("resource_id",), (4294967295,), "ResourceDelete 4294967295"),
    Method(14, "resource_get_status", ("resource_id",), (7,), "ResourceGetStatus 7"),
    Method(
        15, "call_make", ("resource_id", "address", "timeout", "caller_number", "caller_name", "privacy", "screen"),
        (7, "100", None, None, None, None, None), "CallMake 7 100 TimeOut=30000 Privacy=0 Screen=1",
    ),
    Method(16, "call_answer", ("resource_id",), (7,), "CallAnswer 7"),
    Method(17, "call_clear", ("resource_id", "reason"), (7, "16"), "CallClear 7 Reason=16"),
    Method(
        18, "call_transfer_consultation", ("resource_id1", "resource_id2"), (7, 8), "CallTransferConsultation 7 8"
    ),
    Method(
        19, "call_transfer_blind", ("resource_id", "address", "use_h450"), (7, "100", None),
        "CallTransferBlind 7 100 UseH450=1",
    ),
    Method(20, "call_hold", ("resource_id",), (1,), "CallHold 1"),
    Method(21, "call_retrieve", ("resource_id",), (1,), "CallRetrieve 1"),
    Method(
        22, "call_send_dtmf", ("resource_id", "dtmf_string", "duration", "delay", "pause_duration"),
        (3, "123", None, None, None), "CallSendDTMF 3 123 Duration=300 Delay=200 PauseDuration=2000",
    ),
    Method(23, "call_stop_activity", ("resource_id",), (7,), "CallStopActivity 7"),
    Method(24, "call_t38_relay", ("resource_id1", "resource_id2"), (7, 8), "CallT38Relay 7 8"),
    Method(25, "calls_set_alerting_type", ("resource_id", "alerting_type"), (7, "1"), "CallsSetAlertingType 7 1"),
    Method(26, "calls_set_accepting", ("resource_id", "accepting"), (7, True), "CallsSetAccepting 7 1"),
    Method(
        27, "play_file",
        ("resource_id", "file_name", "audio_type", "sample_rate", "channels", "index", "skip_bytes"),
        (5, "100", AudioFormatType.WAV, 8000, Channels.Stereo, 2, -1),
        "PlayFile 5 100 Type=WAV SampleRate=8000 Channels=2 Index=2 SkipBytes=-1",
    ),
    Method(
        28, "play_stream", ("player_id", "transport_channel_id", "audio_type", "sample_rate", "buffer_optimum_size"),
        (3, 4, None, None, 320), "PlayStream 3 4 BufferOptimumSize=320",
    ),
    Method(
        29, "play_tone", ("resource_id", "frequency", "frequency2", "tone", "volume", "duration"),
        (5, 425, None, ToneType.Busy, 10, 500), "PlayTone 5 Frequency=425 Tone=Busy Volume=10 Duration=500",
    ),
    Method(30, "play_stop", ("resource_id",), (5,), "PlayStop 5"),
    Method(
        31, "recorder_start_to_file",
        ("resource_id", "file_name", "audio_type", "sample_rate", "channels", "file_offset", "max_duration",
         "max_silence", "voice_trigger", "pause_if_empty"),
        (6, "100", None, None, Channels.Mono, 44, 120, 30, True, False),
        "RecorderStartToFile 6 100 Channels=1 FileOffset=44 MaxDuration=120 MaxSilence=30 VoiceTrigger=1 PauseIfEmpty=0",
    ),
    Method(
        32, "recorder_start_to_stream",
        ("recorder_id", "transport_channel_id", "audio_type", "sample_rate", "max_duration", "max_silence",
         "voice_trigger", "pause_if_empty"),
        (6, 4, None, 8000, None, None, None, True), "RecorderStartToStream 6 4 SampleRate=8000 PauseIfEmpty=1",
    ),
    Method(33, "recorder_stop", ("resource_id",), (6,), "RecorderStop 6"),
    Method(
        34, "rtp_channel_start_receiving",
        ("resource_id", "sender_control_address", "receiver_data_address", "receiver_control_address",
         "payload_type", "rfc2833_payload_type", "rtp_session_id", "jitter_buffer_length_min",
         "jitter_buffer_length_max"),
        (5, "1", "2", "3", PayloadType.PCMU, 101, 2, 40, 200),
        "RtpChannelStartReceiving 5 SenderControlAddress=1 ReceiverDataAddress=2 ReceiverControlAddress=3 "
        "PayloadType=PCMU RFC2833PayloadType=101 RtpSessionId=2 JitterBufferLengthMin=40 JitterBufferLengthMax=200",
    ),
    Method(
        35, "rtp_channel_start_sending",
        ("resource_id", "receiver_data_address", "receiver_control_address", "sender_data_address",
         "sender_control_address", "payload_type", "rfc2833_payload_type", "rtp_session_id"),
        (5, "1", "2", "3", "4", None, 101, 2),
        "RtpChannelStartSending 5 1 ReceiverControlAddress=2 SenderDataAddress=3 SenderControlAddress=4 "
        "RFC2833PayloadType=101 RtpSessionId=2",
    ),
    Method(36, "rtp_channel_stop", ("resource_id",), (5,), "RtpChannelStop 5"),
    Method(
        37, "rtp_channel_send_dtmf", ("resource_id", "dtmf_string", "duration", "delay", "pause_duration"),
        (3, "123", None, None, None), "RtpChannelSendDTMF 3 123",
    ),
    Method(38, "sound_device_start", ("resource_id",), (2,), "SoundDeviceStart 2"),
    Method(39, "sound_device_stop", ("resource_id",), (2,), "SoundDeviceStop 2"),
    Method(
        40, "fax_receive",
        ("fax_resource_id", "frontend_resource_id", "document_resource_id", "fax_mode", "use_ecm", "csi"),
        (1, 2, 3, ConstantWithDescription.FaxModeT38, ECM.ECM256, "100"),
        "FaxReceive 1 2 3 FaxMode=T38 UseECM=256 CSI=100",
    ),
    Method(
        41, "fax_send",
        ("fax_resource_id", "frontend_resource_id", "document_resource_id", "speed", "use_ecm", "header", "tsi"),
        (1, 2, 3, None, ECM.No, "100", "200"), "FaxSend 1 2 3 UseECM=0 Header=100 TSI=200",
    ),
    Method(42, "fax_abort", ("resource_id",), (1,), "FaxAbort 1"),
    Method(43, "document_add_file", ("resource_id", "file_path", "transformation"), (3, "1 2", None),
           "DocumentAddFile 3 1 2"),
    Method(44, "document_prepare", ("resource_id", "paper_size", "resolution"), (3, None, None), "DocumentPrepare 3"),
    Method(
        45, "document_save", ("resource_id", "file_path", "multipage", "document_type"),
        (3, "100", True, ConstantWithDescription.DocumentPdf), "DocumentSave 3 100 Multipage=1 DocumentType=PDF",
    ),
    Method(46, "document_clear", ("resource_id",), (3,), "DocumentClear 3"),
    Method(
        47, "audio_send",
        ("source_resource_id", "sink_resource_id", "source_channel", "sink_channel", "volume", "auto_gain",
         "auto_gain_resolution", "auto_gain_rise_time", "auto_gain_fall_time", "auto_gain_kill_time"),
        (1, 2, None, None, -6, True, None, None, None, None), "AudioSend 1 2 Volume=-6 AutoGain=1",
    ),
    Method(48, "audio_cancel", ("source_resource_id", "sink_resource_id"), (2, 1), "AudioCancel 2 1"),
    Method(
        49, "audio_level_notification_send",
        ("resource_id", "resolution", "voice_dead_band", "silence_dead_band", "adaptive_period", "voice_timer",
         "silence_timer"),
        (5, None, None, None, None, None, 0), "AudioLevelNotificationSend 5 SilenceTimer=0",
    ),
    Method(50, "audio_level_notification_cancel", ("resource_id",), (5,), "AudioLevelNotificationCancel 5"),
    Method(51, "in_band_signaling_detection_enable", ("resource_id",), (5,), "InBandSignalingDetectionEnable 5"),
    Method(52, "in_band_signaling_detection_disable", ("resource_id",), (5,), "InBandSignalingDetectionDisable 5"),
    Method(53, "get_rtp_statistics", ("resource_id",), (5,), "GetRtpStatistics 5"),
]
assert [method.number for method in METHODS] == list(range(54))

each_method = pytest.mark.parametrize("method", METHODS, ids=[method.name for method in METHODS])
with_parameters = [method for method in METHODS if method.parameters]


@each_method
def test_method_sends_its_line_with_the_next_tag(connected, method):
    instance, connection = connected
    assert getattr(instance, method.name)(*method.arguments) is None
    if method.parameters:
        assert getattr(instance, method.name)(**dict(zip(method.parameters, method.arguments))) is None
        expected = [f"{method.line} COMMANDTAG=0".encode(), f"{method.line} COMMANDTAG=1".encode()]
    else:
        expected = [f"{method.line} COMMANDTAG=0".encode()]
    assert instance.command_tag == len(expected)
    assert connection.wait_for_lines(len(expected), TIMEOUT) == expected
    assert connection.data() == b"".join(line + b"\n" for line in expected)


@each_method
def test_text_signature(method):
    member = getattr(PellacorClient, method.name)
    assert member.__text_signature__ == "(" + ", ".join(("$self",) + method.parameters) + ")"
    assert member.__doc__ is None


def test_methods_stand_in_order():
    expected = (
        ["connect", "disconnect", "send_raw_command", "send_command", "get_version", "get_protocol_version"]
        + [method.name for method in METHODS[2:]]
        + ["print_details"]
    )
    assert [name for name, member in vars(PellacorClient).items() if callable(member) and name[0] != "_"] == expected
    assert not hasattr(PellacorClient, "protocol_version")
    for name in ["connect", "disconnect", "print_details"]:
        assert getattr(PellacorClient, name).__text_signature__ == "($self)"
    assert PellacorClient.send_raw_command.__text_signature__ == "($self, message)"
    assert PellacorClient.send_command.__text_signature__ == "($self, command)"


# ---- a failed send, in the method's result style ----


def expected_failure(method):
    """The exception type and message of `method` on a client that was never
    connected."""
    cause = "PythonError { type: <class 'RuntimeError'>, value: RuntimeError('No active connection to send message') }"
    if method.number <= 14:
        return client.PanicException, "TODO: panic message: " + cause
    if method.number <= 26:
        return client.PanicException, f"{method.name} failed: " + cause
    return RuntimeError, "No active connection to send message"


@each_method
def test_failed_send_in_the_methods_result_style(method):
    instance = PellacorClient("127.0.0.1", None, None, "operator", "secret")
    error, message = expected_failure(method)
    caught = None
    try:
        try:
            getattr(instance, method.name)(*method.arguments)
        except Exception as exception:
            caught = ("Exception", exception)
    except BaseException as base:
        caught = ("BaseException only", base)
    assert caught is not None
    assert caught[0] == ("Exception" if error is RuntimeError else "BaseException only")
    assert type(caught[1]) is error
    assert caught[1].args == (message,)
    assert instance.command_tag == 0
    # The instance is free again and as it was.
    with pytest.raises(RuntimeError, match="^No active connection to send message$"):
        instance.send_raw_command("x")


def test_client_is_usable_after_a_fatal_error(server):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    with pytest.raises(client.PanicException):
        instance.get_version()
    with pytest.raises(client.PanicException, match="^call_hold failed: "):
        instance.call_hold(1)
    instance.connect()
    instance.get_version()
    instance.call_hold(1)
    assert server.wait_for_lines(2, timeout=TIMEOUT) == [b"GetVersion COMMANDTAG=0", b"CallHold 1 COMMANDTAG=1"]


FATAL_REPORT = re.compile(
    rb"thread 'main' panicked at src/client/python_client\.cpp:\d+:\d+:\n"
    rb"(?P<message>[^\n]+)\n"
    rb"(?P<note>note: [^\n]+\n)?"
)


def test_fatal_errors_are_reported_on_standard_error(child):
    process = child()
    process.run("c = PellacorClient('127.0.0.1', None, None, None, None)")
    messages = []
    for call in ["c.get_version()", "c.call_make(7, '100', None, None, None, None, None)", "c.resource_delete(7)"]:
        raised = process.raises(call)
        assert raised["raised"] == "PanicException"
        messages.append(raised["args"][0])
    assert process.finish() == 0
    reports = list(FATAL_REPORT.finditer(process.stderr.text()))
    assert "".join(report.group(0).decode() for report in reports) == process.stderr.text().decode()
    assert [report.group("message").decode() for report in reports] == messages
    # The hint on getting a backtrace comes with the first report only.
    assert [report.group("note") is not None for report in reports] == [True, False, False]
    assert process.stdout.text() == b""


# ---- argument errors come first ----


@pytest.mark.parametrize("method", with_parameters, ids=[method.name for method in with_parameters])
def test_argument_errors_come_before_the_send(server, method):
    never_connected = PellacorClient("127.0.0.1", server.port, None, None, None)
    connected = PellacorClient("127.0.0.1", server.port, None, None, None)
    connected.connect()
    binding = f"^PellacorClient\\.{method.name}\\(\\) "
    for instance in (never_connected, connected):
        call = getattr(instance, method.name)
        with pytest.raises(TypeError, match=f"^argument '{method.parameters[0]}': "):
            call(object(), *method.arguments[1:])
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments[:-1])
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, None)
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, unknown=None)
        with pytest.raises(TypeError, match=binding):
            call(*method.arguments, **{method.parameters[0]: method.arguments[0]})
        assert instance.command_tag == 0
    connected.send_raw_command("only this")
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
    assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


@pytest.mark.parametrize("method", [m for m in METHODS if not m.parameters], ids=lambda m: m.name)
def test_methods_without_parameters_refuse_arguments(method):
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(TypeError):
        getattr(instance, method.name)(1)
    with pytest.raises(TypeError):
        getattr(instance, method.name)(None)
    assert instance.command_tag == 0


class Index:
    """An integer argument whose __index__ returns `outcome`, or raises it."""

    def __init__(self, outcome):
        self.outcome = outcome

    def __index__(self):
        if isinstance(self.outcome, BaseException):
            raise self.outcome
        return self.outcome


def test_integers_booleans_and_texts_of_other_kinds(connected):
    instance, connection = connected
    instance.call_answer(True)
    instance.call_answer(Index(4294967295))
    instance.call_answer(numpy.uint32(7))
    instance.calls_set_accepting(7, numpy.bool_(True))
    instance.calls_set_alerting_type(7, type("Text", (str,), {})("kind"))
    assert connection.wait_for_lines(5, TIMEOUT) == [
        b"CallAnswer 1 COMMANDTAG=0",
        b"CallAnswer 4294967295 COMMANDTAG=1",
        b"CallAnswer 7 COMMANDTAG=2",
        b"CallsSetAccepting 7 1 COMMANDTAG=3",
        b"CallsSetAlertingType 7 kind COMMANDTAG=4",
    ]


@pytest.mark.parametrize(
    "name, arguments, error, message",
    [
        ("resource_delete", (4294967296,), OverflowError, None),
        ("resource_get_status", (-1,), OverflowError, None),
        ("call_make", (7, "100", None, None, None, 256, None), OverflowError, None),
        ("calls_set_accepting", (7, 1), TypeError, "argument 'accepting': "),
        ("rtp_channel_start_sending", (5, None, None, None, None, None, None, None), TypeError,
         "argument 'receiver_data_address': "),
        ("audio_send", (1, 2, 256, None, None, None, None, None, None, None), OverflowError, None),
        ("fax_send", (1, 2, 3, None, 64, None, None), TypeError, "argument 'use_ecm': "),
        ("fax_abort", (None,), TypeError, "argument 'resource_id': "),
        ("play_file", (5, "x", "WAV", None, None, None, None), TypeError, "argument 'audio_type': "),
        ("play_tone", (5, None, None, None, 256, None), OverflowError, None),
        ("call_clear", (7, "\udc80"), UnicodeEncodeError, None),
        ("call_answer", (Index(TypeError("refused")),), TypeError, "argument 'resource_id': refused"),
        ("call_answer", (Index("7"),), TypeError, "argument 'resource_id': "),
        ("call_answer", (Index(ValueError("as it is")),), ValueError, None),
    ],
)
def test_conversion_errors_on_a_client_never_connected(name, arguments, error, message):
    instance = PellacorClient("127.0.0.1", None, None, None, None)
    with pytest.raises(error) as raised:
        getattr(instance, name)(*arguments)
    assert type(raised.value) is error
    if message is None:
        assert "argument '" not in str(raised.value)
    else:
        assert str(raised.value).startswith(message)
    assert instance.command_tag == 0


@pytest.mark.parametrize(
    "name, arguments, keyword",
    [
        ("resource_create_frontend", ("a\rb", None, None, None), "ResourceCreateFrontEnd"),
        ("resource_create_sound_device", ("1", "dev\n", None), "ResourceCreateSoundDevice"),
        ("call_clear", (7, "a\nb"), "CallClear"),
        ("call_make", (7, "100", None, None, "\n", None, None), "CallMake"),
        ("play_file", (5, "x\r\n", None, None, None, None, None), "PlayFile"),
        ("fax_send", (1, 2, 3, None, None, "\r", None), "FaxSend"),
        ("document_save", (3, "\n", None, None), "DocumentSave"),
    ],
)
@pytest.mark.parametrize("is_connected", [False, True], ids=["never connected", "connected"])
def test_line_breaks_are_refused_before_the_send(server, name, arguments, keyword, is_connected):
    instance = PellacorClient("127.0.0.1", server.port, None, None, None)
    if is_connected:
        instance.connect()
    with pytest.raises(ValueError) as raised:
        getattr(instance, name)(*arguments)
    assert type(raised.value) is ValueError
    assert keyword in str(raised.value)
    assert instance.command_tag == 0
    if is_connected:
        instance.send_raw_command("only this")
        assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
        assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


@pytest.mark.parametrize("username, password", [("bad\nname", "pwd"), ("user1", "bad\rpassword")])
def test_login_refuses_credentials_with_line_breaks(server, username, password):
    instance = PellacorClient("127.0.0.1", server.port, None, username, password)
    instance.connect()
    with pytest.raises(ValueError, match="Login"):
        instance.login()
    assert instance.command_tag == 0
    instance.send_raw_command("only this")
    assert server.wait_for_lines(1, timeout=TIMEOUT) == [b"only this COMMANDTAG=0"]
    assert server.connection(0).data() == b"only this COMMANDTAG=0\n"


# ---- one method at a time ----


class CallsBack:
    """An integer argument whose conversion runs `action` and records the
    exception it raised (type and arguments), or lets it propagate."""

    def __init__(self, action, propagate=False):
        self.action, self.propagate, self.raised = action, propagate, []

    def __index__(self):
        try:
            self.action()
        except Exception as error:
            if self.propagate:
                raise
            self.raised.append((type(error), error.args))
        return 9


class Untouched:
    """An integer argument that must never be converted."""

    converted = False

    def __index__(self):
        Untouched.converted = True
        return 1


CLASHES = {
    "command_tag": (lambda c: c.command_tag, "Already mutably borrowed"),
    "print_details": (lambda c: c.print_details(), "Already mutably borrowed"),
    "send_raw_command": (lambda c: c.send_raw_command("inner"), "Already borrowed"),
    "send_command": (lambda c: c.send_command(commands.Command.quit()), "Already borrowed"),
    "get_version": (lambda c: c.get_version(), "Already borrowed"),
    "call_hold": (lambda c: c.call_hold(1), "Already borrowed"),
    "play_stop": (lambda c: c.play_stop(1), "Already borrowed"),
    "disconnect": (lambda c: c.disconnect(), "Already borrowed"),
    "connect": (lambda c: c.connect(), "Already borrowed"),
    # The borrow comes before the conversion of the inner call's arguments.
    "before converting": (lambda c: c.resource_delete(Untouched()), "Already borrowed"),
}


@pytest.mark.parametrize("inner, message", list(CLASHES.values()), ids=list(CLASHES))
def test_calling_back_into_the_client_during_a_method_is_refused(connected, inner, message):
    instance, connection = connected
    argument = CallsBack(lambda: inner(instance))
    instance.resource_delete(argument)
    assert argument.raised == [(RuntimeError, (message,))]
    assert not Untouched.converted
    assert instance.command_tag == 1
    assert connection.wait_for_lines(1, TIMEOUT) == [b"ResourceDelete 9 COMMANDTAG=0"]
    assert connection.data() == b"ResourceDelete 9 COMMANDTAG=0\n"


def test_arguments_are_matched_before_the_client_is_borrowed(connected):
    instance, _ = connected
    argument = CallsBack(lambda: instance.send_raw_command())
    instance.play_stop(argument)
    ((error, args),) = argument.raised
    assert error is TypeError and "missing 1 required positional argument" in args[0]


def test_a_refused_call_back_that_propagates_ends_the_outer_call(connected):
    instance, connection = connected
    argument = CallsBack(lambda: instance.send_raw_command("inner"), propagate=True)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        instance.call_hold(argument)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        instance.play_stop(CallsBack(lambda: instance.command_tag, propagate=True))
    assert instance.command_tag == 0
    # Nothing was sent and the client is free again.
    assert instance.send_raw_command("after") == 0
    assert connection.wait_for_lines(1, TIMEOUT) == [b"after COMMANDTAG=0"]
    assert connection.data() == b"after COMMANDTAG=0\n"


def test_another_client_may_be_used_during_a_method(connected, server):
    instance, connection = connected
    other = PellacorClient("127.0.0.1", server.port, None, None, None)
    other.connect()
    argument = CallsBack(lambda: other.send_raw_command("from the other"))
    instance.resource_delete(argument)
    assert argument.raised == []
    assert connection.wait_for_lines(1, TIMEOUT) == [b"ResourceDelete 9 COMMANDTAG=0"]
    assert server.connection(1, TIMEOUT).wait_for_lines(1, TIMEOUT) == [b"from the other COMMANDTAG=0"]
