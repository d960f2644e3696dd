"""send_raw_command and send_command: the framed bytes the server receives,
the command tag, and the failures that leave the tag and the wire alone."""

import re
import time

import pytest

from pellacor import commands

from conftest import TIMEOUT, PellacorClient
from messages import (NOT_CONNECTED_TO_SEND, PANIC_FIXED_TEXT, SEND_FAILED, argument, cannot_convert, python_error,
                      system_error_pattern)

Command = commands.Command
SEND_FAILURE = re.compile(re.escape(SEND_FAILED) + system_error_pattern())


def test_each_send_returns_its_tag_and_counts_it(connected):
    client, connection = connected
    assert client.send_raw_command("GetVersion") == 0
    assert client.send_command(Command.quit()) == 1
    assert client.send_raw_command(message="third") == 2
    assert client.send_command(command=Command.call_clear(7, "16")) == 3
    assert client.command_tag == 4
    connection.wait_for_lines(4, TIMEOUT)
    assert connection.data() == (
        b"GetVersion COMMANDTAG=0\nQuit COMMANDTAG=1\nthird COMMANDTAG=2\nCallClear 7 Reason=16 COMMANDTAG=3\n"
    )


@pytest.mark.parametrize(
    "message, sent",
    [
        ("", b" COMMANDTAG=0\n"),
        ("a\nb", b"a\nb COMMANDTAG=0\n"),
        ("ends in a carriage return\r", b"ends in a carriage return\r COMMANDTAG=0\n"),
        ("  blanks  and = signs = ", b"  blanks  and = signs =  COMMANDTAG=0\n"),
        ("COMMANDTAG=99", b"COMMANDTAG=99 COMMANDTAG=0\n"),
        ("Gr\u00fc\u00dfe \u20ac \U0001f600", "Gr\u00fc\u00dfe \u20ac \U0001f600 COMMANDTAG=0\n".encode()),
        ("nul\x00inside", b"nul\x00inside COMMANDTAG=0\n"),
        ("w" * 60000, b"w" * 60000 + b" COMMANDTAG=0\n"),
        (type("Text", (str,), {"__str__": lambda self: "other"})("own text"), b"own text COMMANDTAG=0\n"),
    ],
    ids=["empty", "line feed", "carriage return", "blanks", "tag look-alike", "utf-8", "nul", "long", "str subclass"],
)
def test_raw_message_is_sent_verbatim(connected, message, sent):
    client, connection = connected
    assert client.send_raw_command(message) == 0
    assert connection.wait_for(lambda data: len(data) >= len(sent), TIMEOUT) == sent


class NotACommand:
    pass


@pytest.mark.parametrize(
    "method, argument, error, message",
    [
        ("send_raw_command", None, TypeError, argument("message")),
        ("send_raw_command", b"bytes", TypeError, argument("message")),
        ("send_raw_command", Command.quit(), TypeError, argument("message")),
        ("send_raw_command", "\udc80", UnicodeEncodeError, ""),
        ("send_command", "Quit", TypeError, cannot_convert("command", "str", "Command")),
        ("send_command", None, TypeError, cannot_convert("command", "NoneType", "Command")),
        ("send_command", NotACommand(), TypeError, cannot_convert("command", "NotACommand", "Command")),
        ("send_command", Command.Quit, TypeError, cannot_convert("command", "type", "Command")),
        ("send_command", Command.quit()._0, TypeError, cannot_convert("command", "Quit", "Command")),
        ("send_command", Command.call_clear(7, "a\nb"), ValueError, ""),
        ("send_command", Command.call_make(7, "100", None, "\r", None, None, None), ValueError, ""),
        ("send_command", Command.play_file(5, "x\r\n", None, None, None, None, None), ValueError, ""),
        ("send_command", Command.login("user\n", "pwd", None, None, None), ValueError, ""),
    ],
)
def test_refused_arguments_send_nothing_and_keep_the_tag(connected, method, argument, error, message):
    client, connection = connected
    with pytest.raises(error) as raised:
        getattr(client, method)(argument)
    assert type(raised.value) is error
    assert str(raised.value).startswith(message)
    assert client.command_tag == 0
    assert client.send_raw_command("next") == 0
    assert connection.wait_for_lines(1, TIMEOUT) == [b"next COMMANDTAG=0"]
    assert connection.data() == b"next COMMANDTAG=0\n"


def test_line_break_refusal_names_the_keyword_and_the_field(connected):
    client, _ = connected
    with pytest.raises(ValueError) as raised:
        client.send_command(Command.call_clear(7, "a\nb"))
    assert "CallClear" in str(raised.value)
    assert "reason" in str(raised.value).lower()


def test_methods_take_exactly_one_argument(connected):
    client, _ = connected
    for method in (client.send_raw_command, client.send_command):
        with pytest.raises(TypeError):
            method()
        with pytest.raises(TypeError):
            method("x", "y")
        with pytest.raises(TypeError):
            method(text="x")
    assert client.command_tag == 0


def test_sending_without_connection_raises_runtime_error():
    client = PellacorClient("127.0.0.1", None, None, None, None)
    for send in (lambda: client.send_raw_command("x"), lambda: client.send_command(Command.quit())):
        with pytest.raises(RuntimeError) as raised:
            send()
        assert type(raised.value) is RuntimeError
        assert raised.value.args == (NOT_CONNECTED_TO_SEND,)
    # The argument is converted first, connected or not.
    with pytest.raises(TypeError, match="^" + argument("command")):
        client.send_command(1)
    with pytest.raises(ValueError):
        client.send_command(Command.call_clear(7, "\n"))
    assert client.command_tag == 0


def test_after_disconnect_sending_is_refused_while_the_reader_goes_on(connected):
    client, connection = connected
    client.send_raw_command("before")
    client.disconnect()
    with pytest.raises(RuntimeError, match=f"^{NOT_CONNECTED_TO_SEND}$"):
        client.send_raw_command("after")
    assert client.command_tag == 1
    connection.wait_for_lines(1, TIMEOUT)
    assert not connection.closed_by_peer.is_set()
    assert connection.data() == b"before COMMANDTAG=0\n"


def test_tags_run_on_across_connections(server):
    client = PellacorClient("127.0.0.1", server.port, None, None, None)
    client.connect()
    client.send_raw_command("first")
    client.disconnect()
    client.connect()
    assert client.send_raw_command("second") == 1
    assert server.connection(1, TIMEOUT).wait_for_lines(1, TIMEOUT) == [b"second COMMANDTAG=1"]
    # Each connection has a receiving thread of its own: the first may not
    # have read its line yet.
    assert server.connection(0).wait_for_lines(1, TIMEOUT) == [b"first COMMANDTAG=0"]
    assert server.connection(0).data() == b"first COMMANDTAG=0\n"


def send_until_refused(send):
    """Sends until the system refuses; returns how many went through and the
    exception."""
    deadline = time.monotonic() + TIMEOUT
    sent = 0
    while time.monotonic() < deadline:
        try:
            send()
        except OSError as error:
            return sent, error
        sent += 1
        time.sleep(0.001)  # lets the peer's reset arrive; no ordering rests on it
    pytest.fail(f"every send went through for {TIMEOUT} s")


@pytest.mark.parametrize("reset", [False, True], ids=["closed", "reset"])
def test_send_after_the_server_closed_raises_os_error_and_keeps_the_tag(connected, reset):
    client, connection = connected
    client.send_raw_command("hello")
    connection.wait_for_lines(1, TIMEOUT)
    connection.close(reset=reset)
    sent, error = send_until_refused(lambda: client.send_raw_command("probe"))
    assert type(error) is OSError
    assert len(error.args) == 1 and SEND_FAILURE.fullmatch(error.args[0]), error.args
    assert client.command_tag == 1 + sent
    with pytest.raises(OSError, match="^" + SEND_FAILED):
        client.send_command(Command.quit())
    assert client.command_tag == 1 + sent
    # Still connected as far as the client knows.
    assert client.disconnect() is None


def test_broken_connection_does_not_kill_the_process_with_sigpipe(child, server):
    process = child()
    process.run("signal.signal(signal.SIGPIPE, signal.SIG_DFL)")
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, None, None); c.connect()")
    connection = server.connection(0, TIMEOUT)
    connection.close()
    reply = process.request(
        "import time\n"
        "deadline = time.monotonic() + 30\n"
        "while time.monotonic() < deadline:\n"
        "    c.send_raw_command('probe')\n"
        "    time.sleep(0.001)\n"
    )
    assert "died" not in reply, reply
    assert reply["raised"] == "OSError"
    assert SEND_FAILURE.fullmatch(reply["args"][0]), reply
    sent = process.value("c.command_tag")
    # The same refusal through a method that passes it on, and one whose
    # failed send is fatal.
    reply = process.raises("c.play_stop(5)")
    assert reply["raised"] == "OSError" and SEND_FAILURE.fullmatch(reply["args"][0]), reply
    reply = process.raises("c.get_version()")
    assert reply["raised"] == "PanicException"
    cause = re.escape(python_error(OSError("CAUSE"))).replace("CAUSE", SEND_FAILURE.pattern)
    assert re.fullmatch(re.escape(PANIC_FIXED_TEXT) + cause, reply["args"][0]), reply
    assert process.value("c.command_tag") == sent
    # The client keeps its connection through all of it.
    assert process.run("c.disconnect()") == "None"
    assert process.finish() == 0


def test_a_line_larger_than_the_socket_buffers_is_written_whole(child, server):
    size = 16 << 20
    process = child()
    process.run(f"c = PellacorClient('127.0.0.1', {server.port}, None, None, None); c.connect()")
    assert process.run(f"c.send_raw_command('z' * {size})") == "0"
    assert process.run("c.send_raw_command('next')") == "1"
    connection = server.connection(0, TIMEOUT)
    lines = connection.wait_for_lines(2, TIMEOUT)
    assert lines[0] == b"z" * size + b" COMMANDTAG=0"
    assert lines[1] == b"next COMMANDTAG=1"
