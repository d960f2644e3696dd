"""The protocol text line of every command: keyword, positional values,
present options, defaults, and the refusal of line breaks in texts."""

import sys

import pytest

from pellacor import commands

from command_arguments import RULES, STR, Parameter, module_constructors, unlike
from messages import line_break

Command = commands.Command
ECM = commands.ECM
Channels = commands.Channels
AudioFormatType = commands.AudioFormatType
PayloadType = commands.PayloadType
ToneType = commands.ToneType
CWD = commands.ConstantWithDescription

N = None


def show(value):
    for name, member in vars(type(value)).items():
        if member is value:
            return f"{type(value).__name__}.{name}"
    return repr(value)


def line(snake, *args):
    return pytest.param(snake, args, id=f"{snake}({', '.join(map(show, args))})")


LINES = [
    # Login and version commands.
    (line("protocol_version"), "ProtocolVersion"),
    (line("get_version"), "GetVersion"),
    (line("logout"), "Logout"),
    (line("quit"), "Quit"),
    (line("login", "user1", "secret", N, N, N), "Login user1 secret 2 3"),
    (line("login", "user1", "secret", N, N, 1), "Login user1 secret 2 3 1"),
    (line("login", "user1", "secret", 0, 0, 0), "Login user1 secret 0 0 0"),
    (line("login", "user1", "secret", 255, N, 7), "Login user1 secret 255 3 7"),
    (line("login", "user1", "secret", 2, 3, N), "Login user1 secret 2 3"),
    (line("login", "", "secret", N, N, N), "Login  secret 2 3"),
    (line("login", "a b", "c=d", N, N, N), "Login a b c=d 2 3"),
    # Resource commands.
    (line("resource_create_frontend", "100", N, "200", True),
     "ResourceCreateFrontEnd RegIncomingANI=100 RegIncomingRDN=200 Accepting=1"),
    (line("resource_create_frontend", N, N, N, N), "ResourceCreateFrontEnd"),
    (line("resource_create_frontend", N, N, N, True), "ResourceCreateFrontEnd Accepting=1"),
    (line("resource_create_frontend", N, N, N, False), "ResourceCreateFrontEnd Accepting=0"),
    (line("resource_create_frontend", "", N, N, False), "ResourceCreateFrontEnd RegIncomingANI= Accepting=0"),
    (line("resource_create_frontend", "1", "2", "3", False),
     "ResourceCreateFrontEnd RegIncomingANI=1 RegIncomingDNIS=2 RegIncomingRDN=3 Accepting=0"),
    (line("resource_create_frontend", N, "2", N, N), "ResourceCreateFrontEnd RegIncomingDNIS=2"),
    (line("resource_create_player"), "ResourceCreatePlayer"),
    (line("resource_create_recorder"), "ResourceCreateRecorder"),
    (line("resource_create_transport_channel", "1"), "ResourceCreateTransportChannel 1"),
    (line("resource_create_transport_channel", ""), "ResourceCreateTransportChannel "),
    (line("resource_create_rtp_channel", True), "ResourceCreateRtpChannel InBandDTMFEnabled=1"),
    (line("resource_create_rtp_channel", False), "ResourceCreateRtpChannel InBandDTMFEnabled=0"),
    (line("resource_create_rtp_channel", N), "ResourceCreateRtpChannel"),
    (line("resource_create_sound_device", "1", N, 4), "ResourceCreateSoundDevice Direction=1 Buffers=4"),
    (line("resource_create_sound_device", "", N, N), "ResourceCreateSoundDevice Direction="),
    (line("resource_create_sound_device", "1", "2", 0), "ResourceCreateSoundDevice Direction=1 Device=2 Buffers=0"),
    (line("resource_create_sound_device", "1", N, N), "ResourceCreateSoundDevice Direction=1"),
    (line("resource_create_sound_device", "1", "", 255), "ResourceCreateSoundDevice Direction=1 Device= Buffers=255"),
    (line("resource_create_fax"), "ResourceCreateFax"),
    (line("resource_create_document"), "ResourceCreateDocument"),
    (line("resource_delete", 7), "ResourceDelete 7"),
    (line("resource_delete", 0), "ResourceDelete 0"),
    (line("resource_delete", 4294967295), "ResourceDelete 4294967295"),
    (line("resource_delete", True), "ResourceDelete 1"),
    (line("resource_get_status", 7), "ResourceGetStatus 7"),
    # Call commands.
    (line("call_make", 7, "100", N, "200", N, N, N), "CallMake 7 100 TimeOut=30000 CallerNumber=200 Privacy=0 Screen=1"),
    (line("call_make", 7, "100", N, N, N, N, N), "CallMake 7 100 TimeOut=30000 Privacy=0 Screen=1"),
    (line("call_make", 7, "100", 0, "", N, 255, 0), "CallMake 7 100 TimeOut=0 CallerNumber= Privacy=255 Screen=0"),
    (line("call_make", 7, "100", 4294967295, "1", "Ann Lee", 1, 1),
     "CallMake 7 100 TimeOut=4294967295 CallerNumber=1 CallerName=Ann Lee Privacy=1 Screen=1"),
    (line("call_make", 7, "100", N, N, "", N, N), "CallMake 7 100 TimeOut=30000 CallerName= Privacy=0 Screen=1"),
    (line("call_answer", 7), "CallAnswer 7"),
    (line("call_clear", 7, "16"), "CallClear 7 Reason=16"),
    (line("call_clear", 7, N), "CallClear 7"),
    (line("call_clear", 5, ""), "CallClear 5 Reason="),
    (line("call_transfer_consultation", 7, 8), "CallTransferConsultation 7 8"),
    (line("call_transfer_blind", 7, "200", N), "CallTransferBlind 7 200 UseH450=1"),
    (line("call_transfer_blind", 7, "200", 0), "CallTransferBlind 7 200 UseH450=0"),
    (line("call_hold", 7), "CallHold 7"),
    (line("call_retrieve", 7), "CallRetrieve 7"),
    (line("call_send_dtmf", 3, "123", N, N, N), "CallSendDTMF 3 123 Duration=300 Delay=200 PauseDuration=2000"),
    (line("call_send_dtmf", 3, "123", 0, N, 0), "CallSendDTMF 3 123 Duration=0 Delay=200 PauseDuration=0"),
    (line("call_send_dtmf", 3, "123", 300, 200, 2000), "CallSendDTMF 3 123 Duration=300 Delay=200 PauseDuration=2000"),
    (line("call_stop_activity", 7), "CallStopActivity 7"),
    (line("call_t38_relay", 7, 8), "CallT38Relay 7 8"),
    (line("call_t38_relay", 7, 7), "CallT38Relay 7 7"),
    (line("calls_set_alerting_type", 7, "1"), "CallsSetAlertingType 7 1"),
    (line("calls_set_alerting_type", 5, ""), "CallsSetAlertingType 5 "),
    (line("calls_set_accepting", 7, True), "CallsSetAccepting 7 1"),
    (line("calls_set_accepting", 7, False), "CallsSetAccepting 7 0"),
    # Play and record commands.
    (line("play_file", 5, "100", N, N, N, N, N), "PlayFile 5 100"),
    (line("play_file", 5, "100", N, 8000, Channels.Stereo, 2, -1),
     "PlayFile 5 100 SampleRate=8000 Channels=2 Index=2 SkipBytes=-1"),
    (line("play_file", 5, "100", AudioFormatType.WAV, 0, Channels.Mono, 0, 0),
     "PlayFile 5 100 Type=WAV SampleRate=0 Channels=1 Index=0 SkipBytes=0"),
    (line("play_file", 5, "", N, N, N, N, N), "PlayFile 5 "),
    (line("play_file", 5, "", N, N, N, 0, N), "PlayFile 5  Index=0"),
    (line("play_file", 5, "1 2", N, N, N, N, N), "PlayFile 5 1 2"),
    (line("play_file", 5, "100", N, N, N, N, -1), "PlayFile 5 100 SkipBytes=-1"),
    (line("play_file", 5, "100", N, N, N, N, -(2**63)), "PlayFile 5 100 SkipBytes=-9223372036854775808"),
    (line("play_file", 5, "100", N, N, N, N, 2**63 - 1), "PlayFile 5 100 SkipBytes=9223372036854775807"),
    (line("play_stream", 3, 4, N, N, 320), "PlayStream 3 4 BufferOptimumSize=320"),
    (line("play_stream", 3, 4, N, N, N), "PlayStream 3 4"),
    (line("play_stream", 3, 4, AudioFormatType.PCMA, 16000, 0), "PlayStream 3 4 Type=PCMA SampleRate=16000 BufferOptimumSize=0"),
    (line("play_tone", 5, 425, N, N, 10, 500), "PlayTone 5 Frequency=425 Volume=10 Duration=500"),
    (line("play_tone", 5, N, N, N, N, N), "PlayTone 5"),
    (line("play_tone", 5, 350, 440, ToneType.Dial, 255, 65535),
     "PlayTone 5 Frequency=350 Frequency2=440 Tone=Dial Volume=255 Duration=65535"),
    (line("play_tone", 5, N, 65535, ToneType.Busy, 0, 0), "PlayTone 5 Frequency2=65535 Tone=Busy Volume=0 Duration=0"),
    (line("play_stop", 5), "PlayStop 5"),
    (line("recorder_start_to_file", 6, "100", N, N, N, N, 120, 30, True, False),
     "RecorderStartToFile 6 100 MaxDuration=120 MaxSilence=30 VoiceTrigger=1 PauseIfEmpty=0"),
    (line("recorder_start_to_file", 6, "100", N, N, Channels.Mono, 44, N, N, N, N),
     "RecorderStartToFile 6 100 Channels=1 FileOffset=44"),
    (line("recorder_start_to_file", 6, "100", N, N, N, N, N, N, False, N), "RecorderStartToFile 6 100 VoiceTrigger=0"),
    (line("recorder_start_to_file", 6, "100", N, N, N, 0, N, N, N, N), "RecorderStartToFile 6 100 FileOffset=0"),
    (line("recorder_start_to_file", 6, "100", AudioFormatType.AU, 8000, Channels.Stereo, -44, 1, 2, True, True),
     "RecorderStartToFile 6 100 Type=AU SampleRate=8000 Channels=2 FileOffset=-44 MaxDuration=1 MaxSilence=2 "
     "VoiceTrigger=1 PauseIfEmpty=1"),
    (line("recorder_start_to_stream", 6, 4, N, 8000, N, N, N, True), "RecorderStartToStream 6 4 SampleRate=8000 PauseIfEmpty=1"),
    (line("recorder_start_to_stream", 6, 4, N, N, N, N, N, N), "RecorderStartToStream 6 4"),
    (line("recorder_start_to_stream", 6, 4, AudioFormatType.L16, 8000, 60, 5, False, False),
     "RecorderStartToStream 6 4 Type=L16 SampleRate=8000 MaxDuration=60 MaxSilence=5 VoiceTrigger=0 PauseIfEmpty=0"),
    (line("recorder_stop", 6), "RecorderStop 6"),
    # RTP channel and sound device commands.
    (line("rtp_channel_start_receiving", 5, "1", "2", "3", N, 101, 2, 40, 200),
     "RtpChannelStartReceiving 5 SenderControlAddress=1 ReceiverDataAddress=2 ReceiverControlAddress=3 "
     "RFC2833PayloadType=101 RtpSessionId=2 JitterBufferLengthMin=40 JitterBufferLengthMax=200"),
    (line("rtp_channel_start_receiving", 5, N, N, N, N, N, N, N, N), "RtpChannelStartReceiving 5"),
    (line("rtp_channel_start_receiving", 5, "a", "b", "c", PayloadType.PCMU, 0, 0, 0, 0),
     "RtpChannelStartReceiving 5 SenderControlAddress=a ReceiverDataAddress=b ReceiverControlAddress=c "
     "PayloadType=PCMU RFC2833PayloadType=0 RtpSessionId=0 JitterBufferLengthMin=0 JitterBufferLengthMax=0"),
    (line("rtp_channel_start_receiving", 5, N, N, N, N, N, N, 300, 100),
     "RtpChannelStartReceiving 5 JitterBufferLengthMin=300 JitterBufferLengthMax=100"),
    (line("rtp_channel_start_receiving", 5, N, N, "", N, N, N, N, N), "RtpChannelStartReceiving 5 ReceiverControlAddress="),
    (line("rtp_channel_start_receiving", 5, N, "10.0.0.1:4000", N, N, N, N, N, 65535),
     "RtpChannelStartReceiving 5 ReceiverDataAddress=10.0.0.1:4000 JitterBufferLengthMax=65535"),
    (line("rtp_channel_start_sending", 5, "1", "2", "3", "4", N, 101, 2),
     "RtpChannelStartSending 5 1 ReceiverControlAddress=2 SenderDataAddress=3 SenderControlAddress=4 "
     "RFC2833PayloadType=101 RtpSessionId=2"),
    (line("rtp_channel_start_sending", 5, "1", N, N, N, N, N, N), "RtpChannelStartSending 5 1"),
    (line("rtp_channel_start_sending", 5, "", N, N, N, N, N, N), "RtpChannelStartSending 5 "),
    (line("rtp_channel_start_sending", 5, "", "2", N, N, N, N, N), "RtpChannelStartSending 5  ReceiverControlAddress=2"),
    (line("rtp_channel_start_sending", 5, "1", N, N, N, PayloadType.G729, 255, 255),
     "RtpChannelStartSending 5 1 PayloadType=G729 RFC2833PayloadType=255 RtpSessionId=255"),
    (line("rtp_channel_stop", 5), "RtpChannelStop 5"),
    (line("rtp_channel_send_dtmf", 3, "123", N, 250, N), "RtpChannelSendDTMF 3 123 Delay=250"),
    (line("rtp_channel_send_dtmf", 3, "123", N, N, N), "RtpChannelSendDTMF 3 123"),
    (line("rtp_channel_send_dtmf", 3, "123", 0, 4294967295, 1), "RtpChannelSendDTMF 3 123 Duration=0 Delay=4294967295 PauseDuration=1"),
    (line("sound_device_start", 2), "SoundDeviceStart 2"),
    (line("sound_device_stop", 2), "SoundDeviceStop 2"),
    # Fax and document commands.
    (line("fax_receive", 1, 2, 3, N, ECM.ECM256, "100"), "FaxReceive 1 2 3 UseECM=256 CSI=100"),
    (line("fax_receive", 1, 2, 3, N, N, N), "FaxReceive 1 2 3"),
    (line("fax_receive", 1, 2, 3, N, ECM.No, ""), "FaxReceive 1 2 3 UseECM=0 CSI="),
    (line("fax_receive", 1, 2, 3, CWD.FaxModeT38, ECM.ECM128, "+49 30"), "FaxReceive 1 2 3 FaxMode=T38 UseECM=128 CSI=+49 30"),
    (line("fax_send", 1, 2, 3, N, ECM.No, "100", "200"), "FaxSend 1 2 3 UseECM=0 Header=100 TSI=200"),
    (line("fax_send", 1, 2, 3, N, N, N, N), "FaxSend 1 2 3"),
    (line("fax_send", 1, 2, 3, N, ECM.ECM64, N, "200"), "FaxSend 1 2 3 UseECM=64 TSI=200"),
    (line("fax_send", 1, 2, 3, N, ECM.ECM128, N, "200"), "FaxSend 1 2 3 UseECM=128 TSI=200"),
    (line("fax_send", 7, 7, 7, N, N, N, N), "FaxSend 7 7 7"),
    (line("fax_send", 1, 2, 3, CWD.Speed14400, ECM.ECM256, "", "t"), "FaxSend 1 2 3 Speed=14400 UseECM=256 Header= TSI=t"),
    (line("fax_abort", 1), "FaxAbort 1"),
    (line("fax_abort", 4294967295), "FaxAbort 4294967295"),
    (line("document_add_file", 3, "100", N), "DocumentAddFile 3 100"),
    (line("document_add_file", 3, "", N), "DocumentAddFile 3 "),
    (line("document_add_file", 3, "1 2", N), "DocumentAddFile 3 1 2"),
    (line("document_add_file", 3, "/tmp/a.tif", CWD.ResolutionFine), "DocumentAddFile 3 /tmp/a.tif Transformation=Fine"),
    (line("document_prepare", 3, N, N), "DocumentPrepare 3"),
    (line("document_prepare", 3, CWD.PaperA4, CWD.ResolutionFine), "DocumentPrepare 3 PaperSize=A4 Resolution=Fine"),
    (line("document_prepare", 3, N, CWD.ResolutionSuperFine), "DocumentPrepare 3 Resolution=SuperFine"),
    (line("document_save", 3, "100", True, N), "DocumentSave 3 100 Multipage=1"),
    (line("document_save", 3, "100", N, N), "DocumentSave 3 100"),
    (line("document_save", 3, "100", False, N), "DocumentSave 3 100 Multipage=0"),
    (line("document_save", 3, "100", False, CWD.DocumentTiff), "DocumentSave 3 100 Multipage=0 DocumentType=TIFF"),
    (line("document_save", 3, "100", N, CWD.DocumentPdf), "DocumentSave 3 100 DocumentType=PDF"),
    (line("document_clear", 3), "DocumentClear 3"),
    # Audio routing, level notification and signalling detection commands.
    (line("audio_send", 1, 2, 0, 1, -6, True, 100, 10, 20, 30),
     "AudioSend 1 2 SourceChannel=0 SinkChannel=1 Volume=-6 AutoGain=1 AutoGainResolution=100 "
     "AutoGainRiseTime=10 AutoGainFallTime=20 AutoGainKillTime=30"),
    (line("audio_send", 1, 2, N, N, N, N, N, N, N, N), "AudioSend 1 2"),
    (line("audio_send", 1, 2, N, N, -5, N, N, N, N, N), "AudioSend 1 2 Volume=-5"),
    (line("audio_send", 1, 2, N, N, -32768, N, N, N, N, N), "AudioSend 1 2 Volume=-32768"),
    (line("audio_send", 1, 2, N, N, 32767, N, N, N, N, N), "AudioSend 1 2 Volume=32767"),
    (line("audio_send", 1, 2, N, N, 0, N, N, N, N, N), "AudioSend 1 2 Volume=0"),
    (line("audio_send", 1, 2, N, N, N, False, N, N, N, N), "AudioSend 1 2 AutoGain=0"),
    (line("audio_send", 1, 2, N, N, N, N, 100, N, N, N), "AudioSend 1 2 AutoGainResolution=100"),
    (line("audio_send", 1, 2, 255, 255, N, False, 65535, 0, 65535, 0),
     "AudioSend 1 2 SourceChannel=255 SinkChannel=255 AutoGain=0 AutoGainResolution=65535 AutoGainRiseTime=0 "
     "AutoGainFallTime=65535 AutoGainKillTime=0"),
    (line("audio_cancel", 1, 2), "AudioCancel 1 2"),
    (line("audio_cancel", 3, 3), "AudioCancel 3 3"),
    (line("audio_cancel", 2, 1), "AudioCancel 2 1"),
    (line("audio_level_notification_send", 5, 10, 20, 30, 40, 50, 60),
     "AudioLevelNotificationSend 5 Resolution=10 VoiceDeadBand=20 SilenceDeadBand=30 AdaptivePeriod=40 "
     "VoiceTimer=50 SilenceTimer=60"),
    (line("audio_level_notification_send", 5, N, N, N, N, N, N), "AudioLevelNotificationSend 5"),
    (line("audio_level_notification_send", 5, 0, N, N, N, N, 0), "AudioLevelNotificationSend 5 Resolution=0 SilenceTimer=0"),
    (line("audio_level_notification_send", 5, N, 65535, N, 1, N, N),
     "AudioLevelNotificationSend 5 VoiceDeadBand=65535 AdaptivePeriod=1"),
    (line("audio_level_notification_cancel", 5), "AudioLevelNotificationCancel 5"),
    (line("in_band_signaling_detection_enable", 5), "InBandSignalingDetectionEnable 5"),
    (line("in_band_signaling_detection_disable", 5), "InBandSignalingDetectionDisable 5"),
    (line("get_rtp_statistics", 5), "GetRtpStatistics 5"),
    (line("get_rtp_statistics", 4294967295), "GetRtpStatistics 4294967295"),
]


@pytest.mark.parametrize("snake, args, expected", [
    pytest.param(*case.values, expected, id=case.id) for case, expected in LINES])
def test_command_renders_its_line(snake, args, expected):
    command = getattr(Command, snake)(*args)
    assert str(command) == expected
    # Rendering leaves the command as it was, and its record renders alike.
    assert str(command) == expected
    assert str(type(command)(command._0)) == expected


def test_every_command_has_an_example_line():
    assert unlike("the example lines", {case.values[0] for case, _ in LINES}, module_constructors()) == []


def test_keyword_arguments_render_like_positional_ones():
    by_keyword = Command.call_make(screen=None, privacy=9, caller_name="Bo", caller_number=None, timeout=None,
                                   address="200", resource_id=4)
    assert str(by_keyword) == "CallMake 4 200 TimeOut=30000 CallerName=Bo Privacy=9 Screen=1"
    assert str(Command.resource_create_sound_device(buffers=2, device=None, direction="out")) == \
        "ResourceCreateSoundDevice Direction=out Buffers=2"


@pytest.mark.parametrize("text", [
    "Zoë", "東京", "\U0001f4de", "tab\there", "nul\x00inside", "\x0bvt\x0cff", "\x85next", "line\u2028sep",
    "a=b c=d", "  ", '"quoted"', "back\\slash",
    # One character that is not ASCII anywhere in the words that texts are read in.
    "a" * 17 + "é", "é" + "a" * 16, "a" * 8 + "\U0001f4de" + "a" * 8, "a" * 3000 + "Zoë",
])
def test_text_is_written_unchanged(text):
    assert str(Command.call_clear(7, text)) == f"CallClear 7 Reason={text}"
    assert str(Command.calls_set_alerting_type(7, text)) == f"CallsSetAlertingType 7 {text}"
    assert str(Command.login(text, text, None, None, None)) == f"Login {text} {text} 2 3"


# --- line breaks ---------------------------------------------------------------------------------

# Every text field of every command, with valid keyword arguments for the
# rest: a sample for each required field, None for the others.
TEXT_FIELDS = [(rule, field.name) for rule in RULES for field in rule.fields if field.type == STR]


def base_arguments(rule):
    return {field.name: None if field.takes_none else Parameter.of(field).sample() for field in rule.fields}


BREAKS = ["\n", "\r", "\r\n", "a\nb", "a\rb", "\nstart", "end\r", "x y\n"]


@pytest.mark.parametrize("rule, field", TEXT_FIELDS, ids=[f"{rule.constructor}.{f}" for rule, f in TEXT_FIELDS])
def test_line_break_in_a_text_is_refused_at_rendering(rule, field):
    keyword, base = rule.keyword, base_arguments(rule)
    constructor = getattr(Command, rule.constructor)
    for text in BREAKS:
        command = constructor(**{**base, field: text})  # building accepts it
        with pytest.raises(ValueError) as error:
            str(command)
        assert str(error.value) == line_break(keyword, field)
        # The record keeps the text: a rebuilt command is refused alike.
        with pytest.raises(ValueError):
            str(type(command)(command._0))
    # The same place with any other text renders.
    assert str(constructor(**{**base, field: "a b"})).startswith(keyword)


@pytest.mark.parametrize("position", [0, 1, 7, 8, 9, 15, 16, 2999, 3000])
@pytest.mark.parametrize("text_break", ["\n", "\r"])
def test_line_break_is_found_anywhere_in_a_long_text(position, text_break):
    text = "a" * position + text_break + "a" * (3000 - position)
    with pytest.raises(ValueError, match=r"^CallMake: the text of field 'caller_number' "):
        str(Command.call_make(7, "é" * 20, None, text, None, None, None))


# Each line in an ASCII str when it is ASCII, in a str of the kind its widest
# character needs otherwise; mixed texts keep their places.
@pytest.mark.parametrize("texts", [
    ("100", "200", "Ann"), ("100", "Zoë", "Ann"), ("100", "200", "東京"), ("\U0001f4de", "200", "Zoë"),
])
def test_line_is_the_str_of_its_characters(texts):
    line = str(Command.call_make(7, texts[0], None, texts[1], texts[2], None, None))
    expected = f"CallMake 7 {texts[0]} TimeOut=30000 CallerNumber={texts[1]} CallerName={texts[2]} Privacy=0 Screen=1"
    assert line == expected
    assert line.isascii() == all(text.isascii() for text in texts)
    assert sys.getsizeof(line) == sys.getsizeof(expected)  # the same kind of str


# Integers around the interpreter's one-digit ints, which are read inline.
@pytest.mark.parametrize("value", [2**30 - 1, 2**30, 2**31 - 1, 2**31, 2**32 - 1])
def test_integers_of_every_size_render_exactly(value):
    assert str(Command.resource_delete(value)) == f"ResourceDelete {value}"
    skip = -value
    assert str(Command.play_file(1, "f", None, None, None, None, skip)) == f"PlayFile 1 f SkipBytes={skip}"
    assert str(Command.play_file(1, "f", None, None, None, None, value)) == f"PlayFile 1 f SkipBytes={value}"


def test_only_line_feed_and_carriage_return_are_refused():
    for code in [*range(0x100), 0x2028, 0x2029, 0xFEFF, 0x10FFFF]:
        text = chr(code)
        if text in "\n\r":
            continue
        assert str(Command.call_clear(7, text)) == f"CallClear 7 Reason={text}"


def test_line_break_refusal_names_the_command_and_field_whatever_else_is_present():
    command = Command.call_make(7, "100", 5, "200", "Ann\nLee", 1, 1)
    with pytest.raises(ValueError, match=f"^{line_break('CallMake', 'caller_name')}$"):
        str(command)
