"""The note (PEP 678) that a conversion error carries: a TypeError or an
OverflowError raised for an argument names the argument and its range or
expected type in its __notes__, which the traceback shows under the message,
while the type, the message and the args stay those of the conversion."""

import subprocess
import sys

import numpy
import pytest

import pellacor
from pellacor import client, commands

from conftest import TIMEOUT

Command = commands.Command
PellacorClient = client.PellacorClient
RANGE = "out of range integral type conversion attempted"
NEGATIVE = "can't convert negative value to unsigned int"
TOO_LARGE = "Python int too large to convert to C long"


def never_connected():
    return PellacorClient("127.0.0.1", None, None, None, None)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# (call, type, message, note): one row per kind of argument and where it is
# converted.
CASES = {
    # Integers of each width, past either end: the note gives the value.
    "u8 privacy": (lambda: Command.call_make(7, "100", 30000, None, None, 300, None),
                   OverflowError, RANGE, "argument 'privacy': 300 is not in 0 to 255"),
    "u16 sample_rate": (lambda: Command.play_file(5, "f", None, 65536, None, None, None),
                        OverflowError, RANGE, "argument 'sample_rate': 65536 is not in 0 to 65535"),
    "u32 resource_id below": (lambda: Command.resource_delete(-1),
                              OverflowError, NEGATIVE, "argument 'resource_id': -1 is not in 0 to 4294967295"),
    "u32 resource_id above": (lambda: Command.resource_delete(2**32),
                              OverflowError, RANGE, "argument 'resource_id': 4294967296 is not in 0 to 4294967295"),
    "i16 volume": (lambda: Command.audio_send(1, 2, None, None, -32769, None, None, None, None, None),
                   OverflowError, RANGE, "argument 'volume': -32769 is not in -32768 to 32767"),
    "i64 skip_bytes": (lambda: Command.play_file(5, "f", None, None, None, None, 2**63), OverflowError, TOO_LARGE,
                       "argument 'skip_bytes': 9223372036854775808 is not in "
                       "-9223372036854775808 to 9223372036854775807"),
    "__index__ out of range": (lambda: Command.play_tone(5, None, None, None, Index(256), None),
                               OverflowError, RANGE, "argument 'volume': 256 is not in 0 to 255"),
    "numpy integer": (lambda: Command.play_tone(5, None, None, None, numpy.int64(-1), None),
                      OverflowError, RANGE, "argument 'volume': -1 is not in 0 to 255"),
    # Objects of another type: the note gives the type and, for an int, the range.
    "int given a float": (lambda: Command.resource_delete(7.0), TypeError,
                          "argument 'resource_id': 'float' object cannot be interpreted as an integer",
                          "argument 'resource_id': expects an int in 0 to 4294967295"),
    "int given None": (lambda: Command.call_make(None, "100", None, None, None, None, None), TypeError,
                       "argument 'resource_id': 'NoneType' object cannot be interpreted as an integer",
                       "argument 'resource_id': expects an int in 0 to 4294967295"),
    "bool given an int": (lambda: Command.calls_set_accepting(7, 1), TypeError,
                          "argument 'accepting': 'int' object cannot be converted to 'bool'",
                          "argument 'accepting': expects a bool"),
    "text given an int": (lambda: Command.call_clear(5, 7), TypeError,
                          "argument 'reason': 'int' object cannot be converted to 'str'",
                          "argument 'reason': expects a str"),
    "ECM given its number": (lambda: Command.fax_receive(1, 2, 3, None, 64, None), TypeError,
                             "argument 'use_ecm': 'int' object cannot be converted to 'ECM'",
                             "argument 'use_ecm': expects an ECM"),
    "Channels given its number": (lambda: Command.play_file(5, "f", None, None, 2, None, None), TypeError,
                                  "argument 'channels': 'int' object cannot be converted to 'Channels'",
                                  "argument 'channels': expects a Channels"),
    "AudioFormatType given its name": (lambda: Command.play_file(5, "f", "WAV", None, None, None, None), TypeError,
                                       "argument 'audio_type': 'str' object cannot be converted to 'AudioFormatType'",
                                       "argument 'audio_type': expects an AudioFormatType"),
    "PayloadType given another constant": (
        lambda: Command.rtp_channel_start_sending(6, "a", None, None, None, commands.AudioFormatType.PCMA, None,
                                                  None),
        TypeError, "argument 'payload_type': 'AudioFormatType' object cannot be converted to 'PayloadType'",
        "argument 'payload_type': expects a PayloadType"),
    "ToneType given its name": (lambda: Command.play_tone(5, None, None, "Dial", None, None), TypeError,
                                "argument 'tone': 'str' object cannot be converted to 'ToneType'",
                                "argument 'tone': expects a ToneType"),
    "ConstantWithDescription given an ECM": (
        lambda: Command.fax_send(1, 2, 3, commands.ECM.ECM64, None, None, None), TypeError,
        "argument 'speed': 'ECM' object cannot be converted to 'ConstantWithDescription'",
        "argument 'speed': expects a ConstantWithDescription"),
    # The variant classes: their record, and the index of [].
    "_0 of another command": (lambda: Command.ResourceGetStatus(Command.resource_delete(7)._0), TypeError,
                              "argument '_0': 'ResourceDelete' object cannot be converted to 'ResourceGetStatus'",
                              "argument '_0': expects a ResourceGetStatus"),
    "negative index": (lambda: Command.quit()[-1], OverflowError, NEGATIVE,
                       "argument 'idx': -1 is not in 0 to 4294967295"),
    "index given a text": (lambda: Command.quit()["0"], TypeError,
                           "argument 'idx': 'str' object cannot be interpreted as an integer",
                           "argument 'idx': expects an int in 0 to 4294967295"),
    # The client: its constructor, its sends and a convenience method, which
    # converts before it sends.
    "client port": (lambda: PellacorClient("::1", 65536, None, None, None), OverflowError, RANGE,
                    "argument 'control_port': 65536 is not in 0 to 65535"),
    "client server given None": (lambda: PellacorClient(None, None, None, None, None), TypeError,
                                 "argument 'server': 'NoneType' object cannot be converted to 'str'",
                                 "argument 'server': expects a str"),
    "send_raw_command given an int": (lambda: never_connected().send_raw_command(5), TypeError,
                                      "argument 'message': 'int' object cannot be converted to 'str'",
                                      "argument 'message': expects a str"),
    "send_command given its line": (lambda: never_connected().send_command("Quit"), TypeError,
                                    "argument 'command': 'str' object cannot be converted to 'Command'",
                                    "argument 'command': expects a Command"),
    "send_command given a record": (lambda: never_connected().send_command(Command.quit()._0), TypeError,
                                    "argument 'command': 'Quit' object cannot be converted to 'Command'",
                                    "argument 'command': expects a Command"),
    "convenience method": (lambda: never_connected().call_make(7, "100", 30000, None, None, 300, None),
                           OverflowError, RANGE, "argument 'privacy': 300 is not in 0 to 255"),
    # sum_as_string, in the root module and in client.
    "sum_as_string": (lambda: pellacor.sum_as_string(4294967296, 0), OverflowError, RANGE,
                      "argument 'a': 4294967296 is not in 0 to 4294967295"),
    "client.sum_as_string": (lambda: client.sum_as_string(1, "2"), TypeError,
                             "argument 'b': 'str' object cannot be interpreted as an integer",
                             "argument 'b': expects an int in 0 to 4294967295"),
}


@pytest.mark.parametrize("call, kind, message, note", CASES.values(), ids=CASES.keys())
def test_conversion_error_notes_its_argument(call, kind, message, note):
    with pytest.raises(kind) as raised:
        call()
    assert (type(raised.value), raised.value.args) == (kind, (message,))
    assert raised.value.__notes__ == [note]


class Raising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class RefusesNotes(OverflowError):
    def add_note(self, note):
        raise RuntimeError("no notes here")


@pytest.mark.parametrize("error, notes", [
    # Raised by __index__: a TypeError gets the name and the note, an
    # OverflowError the note.
    (TypeError("nope"), ["argument 'resource_id': expects an int in 0 to 4294967295"]),
    (OverflowError("too big"), ["argument 'resource_id': expects an int in 0 to 4294967295"]),
    # Other errors pass unchanged, and so does one that refuses its note.
    (ValueError("boom"), None),
    (RefusesNotes("stubborn"), None),
], ids=["TypeError", "OverflowError", "ValueError", "refuses its note"])
def test_errors_of_index_objects(error, notes):
    with pytest.raises(type(error)) as raised:
        Command.resource_delete(Raising(error))
    assert getattr(raised.value, "__notes__", None) == notes
    assert isinstance(raised.value, type(error))


@pytest.mark.parametrize("call", [
    lambda: Command.call_clear(5, "\ud800"),  # UnicodeEncodeError
    lambda: Command.resource_delete(),  # binding errors name the function
    lambda: Command.resource_delete(1, 2),
    lambda: Command.resource_delete(resource=1),
    lambda: Command(),
    lambda: Command.quit()[1],  # IndexError
], ids=["no UTF-8 form", "missing", "surplus", "unknown keyword", "no constructor", "index 1"])
def test_errors_that_are_no_conversion_carry_no_note(call):
    with pytest.raises(Exception) as raised:
        call()
    assert not hasattr(raised.value, "__notes__")


def test_a_value_without_decimal_text_is_noted_by_its_range():
    # Beyond the digits that int() may write (sys.set_int_max_str_digits).
    with pytest.raises(OverflowError) as raised:
        Command.resource_delete(10**5000)
    assert raised.value.__notes__ == ["argument 'resource_id': the value is not in 0 to 4294967295"]


def test_traceback_shows_the_note():
    run = subprocess.run([sys.executable, "-c", "from pellacor import commands; "
                          "commands.Command.call_make(7, '100', 30000, None, None, 300, None)"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    assert run.returncode == 1
    assert run.stderr.endswith("OverflowError: out of range integral type conversion attempted\n"
                               "argument 'privacy': 300 is not in 0 to 255\n"), run.stderr
