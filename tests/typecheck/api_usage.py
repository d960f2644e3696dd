"""Every part of pellacor's Python surface, used as a typed program would use
it: scripts/typecheck.sh checks this file with mypy --strict and pyright
(strict) against the installed stubs, then runs it against a loopback peer,
so the stubs accept nothing here that the module refuses and every result
has the type that the stubs give it.

The record classes have no name at run time, so their annotations are
strings."""

from __future__ import annotations

import socket
import sys
import threading
from pathlib import Path
from typing import assert_type

import pellacor
from pellacor import client, commands

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from messages import method_failed  # noqa: E402

Command = commands.Command
ECM, Channels = commands.ECM, commands.Channels
AudioFormatType, PayloadType, ToneType = commands.AudioFormatType, commands.PayloadType, commands.ToneType
Constant = commands.ConstantWithDescription


def every_command() -> list[Command]:
    """One command of each kind, built by its static constructor."""
    return [
        assert_type(Command.protocol_version(), Command.ProtocolVersion),
        assert_type(Command.get_version(), Command.GetVersion),
        assert_type(Command.login("operator", "secret", None, None, 7), Command.Login),
        assert_type(Command.logout(), Command.Logout),
        assert_type(Command.quit(), Command.Quit),
        assert_type(Command.resource_create_frontend("100", None, None, True), Command.ResourceCreateFrontEnd),
        assert_type(Command.resource_create_player(), Command.ResourceCreatePlayer),
        assert_type(Command.resource_create_recorder(), Command.ResourceCreateRecorder),
        assert_type(Command.resource_create_transport_channel("tcp"), Command.ResourceCreateTransportChannel),
        assert_type(Command.resource_create_rtp_channel(None), Command.ResourceCreateRtpChannel),
        assert_type(Command.resource_create_sound_device("Out", "default", 4), Command.ResourceCreateSoundDevice),
        assert_type(Command.resource_create_fax(), Command.ResourceCreateFax),
        assert_type(Command.resource_create_document(), Command.ResourceCreateDocument),
        assert_type(Command.resource_delete(4), Command.ResourceDelete),
        assert_type(Command.resource_get_status(4), Command.ResourceGetStatus),
        assert_type(Command.call_make(1, "100", None, "200", "Front desk", None, 0), Command.CallMake),
        assert_type(Command.call_answer(1), Command.CallAnswer),
        assert_type(Command.call_clear(1, "Normal"), Command.CallClear),
        assert_type(Command.call_transfer_consultation(1, 2), Command.CallTransferConsultation),
        assert_type(Command.call_transfer_blind(1, "300", None), Command.CallTransferBlind),
        assert_type(Command.call_hold(1), Command.CallHold),
        assert_type(Command.call_retrieve(1), Command.CallRetrieve),
        assert_type(Command.call_send_dtmf(1, "123#", 100, None, None), Command.CallSendDTMF),
        assert_type(Command.call_stop_activity(1), Command.CallStopActivity),
        assert_type(Command.call_t38_relay(1, 2), Command.CallT38Relay),
        assert_type(Command.calls_set_alerting_type(1, "Ring"), Command.CallsSetAlertingType),
        assert_type(Command.calls_set_accepting(1, False), Command.CallsSetAccepting),
        assert_type(
            Command.play_file(2, "welcome.wav", AudioFormatType.WAV, 8000, Channels.Mono, None, -1), Command.PlayFile
        ),
        assert_type(Command.play_stream(2, 3, AudioFormatType.L16, 16000, 4096), Command.PlayStream),
        assert_type(Command.play_tone(2, None, None, ToneType.Busy, 10, 2000), Command.PlayTone),
        assert_type(Command.play_stop(2), Command.PlayStop),
        assert_type(
            Command.recorder_start_to_file(5, "out.au", AudioFormatType.AU, 8000, Channels.Stereo, 0, 60000, 3000,
                                           True, None),
            Command.RecorderStartToFile,
        ),
        assert_type(
            Command.recorder_start_to_stream(5, 3, AudioFormatType.PCMA, None, None, None, None, False),
            Command.RecorderStartToStream,
        ),
        assert_type(Command.recorder_stop(5), Command.RecorderStop),
        assert_type(
            Command.rtp_channel_start_receiving(6, "10.0.0.1:5005", None, None, PayloadType.PCMA, 101, None, 20, 200),
            Command.RtpChannelStartReceiving,
        ),
        assert_type(
            Command.rtp_channel_start_sending(6, "10.0.0.2:5004", None, None, None, PayloadType.G722, None, 1),
            Command.RtpChannelStartSending,
        ),
        assert_type(Command.rtp_channel_stop(6), Command.RtpChannelStop),
        assert_type(Command.rtp_channel_send_dtmf(6, "*9", None, 50, None), Command.RtpChannelSendDTMF),
        assert_type(Command.sound_device_start(7), Command.SoundDeviceStart),
        assert_type(Command.sound_device_stop(7), Command.SoundDeviceStop),
        assert_type(Command.fax_receive(8, 1, 9, Constant.FaxModeT38, ECM.ECM256, "+1 555 0100"), Command.FaxReceive),
        assert_type(Command.fax_send(8, 1, 9, Constant.Speed14400, ECM.No, "Header", None), Command.FaxSend),
        assert_type(Command.fax_abort(8), Command.FaxAbort),
        assert_type(Command.document_add_file(9, "page.tif", None), Command.DocumentAddFile),
        assert_type(
            Command.document_prepare(9, Constant.PaperLetter, Constant.ResolutionFine), Command.DocumentPrepare
        ),
        assert_type(Command.document_save(9, "fax.pdf", True, Constant.DocumentPdf), Command.DocumentSave),
        assert_type(Command.document_clear(9), Command.DocumentClear),
        assert_type(Command.audio_send(2, 7, 0, 1, -6, True, 10, 20, 30, 40), Command.AudioSend),
        assert_type(Command.audio_cancel(2, 7), Command.AudioCancel),
        assert_type(
            Command.audio_level_notification_send(7, 10, None, None, 100, 500, 1000),
            Command.AudioLevelNotificationSend,
        ),
        assert_type(Command.audio_level_notification_cancel(7), Command.AudioLevelNotificationCancel),
        assert_type(Command.in_band_signaling_detection_enable(1), Command.InBandSignalingDetectionEnable),
        assert_type(Command.in_band_signaling_detection_disable(1), Command.InBandSignalingDetectionDisable),
        assert_type(Command.get_rtp_statistics(6), Command.GetRtpStatistics),
    ]


def variants() -> list[str]:
    """The names of the module's variant classes (Command.CallMake, ...), in
    command order: the kinds that every_command() and use_client() must
    each cover."""
    return [name for name, value in vars(Command).items() if isinstance(value, type)]


def not_covered(keywords: list[str]) -> list[str]:
    return [name for name in variants() if name not in keywords]


def describe(command: Command) -> str:
    """A class pattern binds the record through __match_args__."""
    match command:
        case Command.CallMake(record):
            assert_type(record, "commands.CallMake")
            return "a call to make"
        case Command.Quit():
            return "the end"
        case _:
            return str(command)


def use_variants() -> None:
    call = Command.call_make(7, "100", None, None, None, None, None)
    record = assert_type(call._0, "commands.CallMake")
    assert type(record).__name__ == "CallMake"
    assert type(assert_type(call[0], "commands.CallMake")) is type(record)
    assert assert_type(len(call), int) == 1
    again = assert_type(Command.CallMake(record), Command.CallMake)
    assert assert_type(str(again), str) == "CallMake 7 100 TimeOut=30000 Privacy=0 Screen=1"
    assert Command.CallMake.__match_args__ == ("_0",)
    assert describe(call) == "a call to make"
    assert describe(Command.quit()) == "the end"
    assert describe(Command.logout()) == "Logout"
    for command in every_command():
        assert type(command).__name__ == "Command_" + str(command).split()[0]
    missing = not_covered([type(command).__name__.removeprefix("Command_") for command in every_command()])
    assert not missing, f"every_command() builds no {', '.join(missing)}"


def use_values() -> None:
    ecm: list[commands.ECM] = [ECM.No, ECM.ECM64, ECM.ECM128, ECM.ECM256]
    assert [assert_type(int(value), int) for value in ecm] == [0, 64, 128, 256]
    channels: list[commands.Channels] = [Channels.Mono, Channels.Stereo]
    assert [int(value) for value in channels] == [1, 2]
    formats: list[commands.AudioFormatType] = [
        AudioFormatType.WAV, AudioFormatType.AU, AudioFormatType.AIFF,
        AudioFormatType.L16, AudioFormatType.PCMA, AudioFormatType.PCMU,
    ]
    payloads: list[commands.PayloadType] = [
        PayloadType.PCMU, PayloadType.GSM, PayloadType.G723, PayloadType.LPC, PayloadType.PCMA,
        PayloadType.G722, PayloadType.QCELP, PayloadType.CN, PayloadType.G728, PayloadType.G729,
    ]
    tones: list[commands.ToneType] = [ToneType.Dial, ToneType.Ringing, ToneType.Busy, ToneType.Congestion,
                                      ToneType.CallWaiting]
    constants: list[commands.ConstantWithDescription] = [
        Constant.Speed2400, Constant.Speed4800, Constant.Speed7200, Constant.Speed9600, Constant.Speed12000,
        Constant.Speed14400, Constant.FaxModeT30, Constant.FaxModeT38, Constant.ResolutionStandard,
        Constant.ResolutionFine, Constant.ResolutionSuperFine, Constant.PaperA4, Constant.PaperB4,
        Constant.PaperA3, Constant.PaperLetter, Constant.PaperLegal, Constant.DocumentTiff, Constant.DocumentPdf,
    ]
    lines = [str(Command.play_stream(1, 2, value, None, None)) for value in formats]
    lines += [str(Command.rtp_channel_stop(1)) for _ in payloads]
    lines += [str(Command.play_tone(1, None, None, value, None, None)) for value in tones]
    lines += [str(Command.document_add_file(1, "page.tif", value)) for value in constants]
    assert lines[0] == "PlayStream 1 2 Type=WAV" and lines[-1] == "DocumentAddFile 1 page.tif Transformation=PDF"


# The raw line that use_client() sends last.
LAST_LINE = "end of the API usage"


class Peer:
    """A loopback peer of one connection that keeps the lines it receives,
    up to LAST_LINE."""

    def __init__(self) -> None:
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port: int = self.listener.getsockname()[1]
        self.lines: list[str] = []
        self.ended = False
        self.changed = threading.Condition()
        threading.Thread(target=self.receive, daemon=True).start()

    def receive(self) -> None:
        # The listener is closed here, once it has served: a close from the
        # client's side could come before this thread has reached accept().
        with self.listener:
            connection, _ = self.listener.accept()
        received = b""
        with connection:
            while data := connection.recv(65536):
                *lines, received = (received + data).split(b"\n")
                with self.changed:
                    self.lines += [line.decode() for line in lines]
                    self.ended = any(line.startswith(LAST_LINE + " ") for line in self.lines)
                    self.changed.notify_all()
                if self.ended:
                    # The client's reader holds the connection open: end it here.
                    connection.shutdown(socket.SHUT_RDWR)
                    return

    def wait_for_the_last_line(self) -> bool:
        with self.changed:
            return self.changed.wait_for(lambda: self.ended, timeout=30)


def use_client(peer: Peer) -> None:
    c = client.PellacorClient("127.0.0.1", peer.port, None, "operator", None)
    assert assert_type(c.command_tag, int) == 0
    c.print_details()
    c.connect()
    c.get_protocol_version()
    c.get_version()
    c.login()
    c.logout()
    c.quit()
    c.resource_create_frontend(None, "200", None, None)
    c.resource_create_player()
    c.resource_create_recorder()
    c.resource_create_transport_channel("tcp")
    c.resource_create_rtp_channel(True)
    c.resource_create_sound_device("In", None, None)
    c.resource_create_fax()
    c.resource_create_document()
    c.resource_delete(4)
    c.resource_get_status(4)
    c.call_make(1, "100", 5000, None, None, 1, None)
    c.call_answer(1)
    c.call_clear(1, None)
    c.call_transfer_consultation(1, 2)
    c.call_transfer_blind(1, "300", 0)
    c.call_hold(1)
    c.call_retrieve(1)
    c.call_send_dtmf(1, "5", None, None, 1000)
    c.call_stop_activity(1)
    c.call_t38_relay(1, 2)
    c.calls_set_alerting_type(1, "Silent")
    c.calls_set_accepting(1, True)
    c.play_file(2, "hold.wav", None, None, None, 3, None)
    c.play_stream(2, 3, None, None, None)
    c.play_tone(2, 425, 0, None, None, None)
    c.play_stop(2)
    c.recorder_start_to_file(5, "out.wav", None, None, None, None, None, None, None, True)
    c.recorder_start_to_stream(5, 3, None, 8000, 1000, 500, True, None)
    c.recorder_stop(5)
    c.rtp_channel_start_receiving(6, None, "10.0.0.1:5004", "10.0.0.1:5005", None, None, 3, None, None)
    c.rtp_channel_start_sending(6, "10.0.0.2:5004", None, "10.0.0.1:5004", None, PayloadType.PCMU, 101, None)
    c.rtp_channel_stop(6)
    c.rtp_channel_send_dtmf(6, "#", 80, 40, 500)
    c.sound_device_start(7)
    c.sound_device_stop(7)
    c.fax_receive(8, 1, 9, None, None, None)
    c.fax_send(8, 1, 9, None, ECM.ECM64, None, "+1 555 0101")
    c.fax_abort(8)
    c.document_add_file(9, "cover.tif", Constant.DocumentTiff)
    c.document_prepare(9, None, None)
    c.document_save(9, "fax.tif", None, None)
    c.document_clear(9)
    c.audio_send(2, 7, None, None, None, None, None, None, None, None)
    c.audio_cancel(2, 7)
    c.audio_level_notification_send(7, None, 20, 20, None, None, None)
    c.audio_level_notification_cancel(7)
    c.in_band_signaling_detection_enable(1)
    c.in_band_signaling_detection_disable(1)
    c.get_rtp_statistics(6)
    methods_sent = c.command_tag
    tags = [assert_type(c.send_command(command), int) for command in every_command()]
    tags.append(assert_type(c.send_raw_command(LAST_LINE), int))
    assert tags == list(range(methods_sent, c.command_tag))
    c.disconnect()
    try:
        c.call_hold(1)  # not connected: a failed send of a fatal result style
    except client.PanicException as panic:
        assert_type(panic, client.PanicException)
        assert str(panic).startswith(method_failed("call_hold"))
    else:
        raise AssertionError("call_hold sent without a connection")


def main() -> None:
    assert assert_type(pellacor.sum_as_string(2, 3), str) == "5"
    assert assert_type(client.sum_as_string(4294967295, 1), str) == "0"
    use_variants()
    use_values()
    peer = Peer()
    use_client(peer)
    assert peer.wait_for_the_last_line()
    assert [line.rsplit(" COMMANDTAG=", 1)[1] for line in peer.lines] == [str(tag) for tag in range(len(peer.lines))]
    # Each convenience method sent one line before send_command's lines began.
    methods_sent = len(peer.lines) - len(every_command()) - 1
    missing = not_covered([line.split(" ")[0] for line in peer.lines[:methods_sent]])
    assert not missing, f"use_client() calls no method that sends {', '.join(missing)}"
    print("every part of the API used")


if __name__ == "__main__":
    main()
